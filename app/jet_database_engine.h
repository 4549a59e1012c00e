// Our Jet engine (jet/db_engine.h) as the compaction procedure's DatabaseEngine:
// paths go from UTF-16 to the engine's UTF-8, a jet::Error comes back as a
// Failure with the same number and description, and while the engine works the
// runtime keeps the windows alive.
#pragma once

#include <memory>

#include "compaction/database_engine.h"
#include "platform/runtime.h"

namespace pellorin {

std::unique_ptr<DatabaseEngine> createJetDatabaseEngine(Runtime& runtime);

}  // namespace pellorin
