// Our Jet engine (jet/db_engine.h) as the compaction procedure's DatabaseEngine:
// paths go from UTF-16 to the engine's UTF-8, and a jet::Error comes back as a
// Failure with the same number and description.
#pragma once

#include <memory>

#include "compaction/database_engine.h"

namespace pellorin {

std::unique_ptr<DatabaseEngine> createJetDatabaseEngine();

}  // namespace pellorin
