// Stands in for jet_database_engine.cc while the Jet library has no DBEngine to
// link: creating the engine fails the way a missing engine component does, so
// Compact stops at its engine step with a report instead of pretending to work.
// Removed as soon as jet/db_engine.cc is part of the build.
#include "app/jet_database_engine.h"

#include "platform/failure.h"

namespace pellorin {

std::unique_ptr<DatabaseEngine> createJetDatabaseEngine() {
  throw Failure(429, L"The Jet database engine is not part of this build of Pellorin, "
                     L"so \"quarveldb.mdb\" cannot be compacted.");
}

}  // namespace pellorin
