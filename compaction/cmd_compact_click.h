// The one thing Pellorin is for: compacting QuarvelDB's database in place, keeping
// a copy of it as it was. Runs as the Click procedure of frmCompacter's button.
#pragma once

#include <string>

#include "compaction/database_engine.h"
#include "platform/runtime.h"

namespace pellorin {

// The members of frmCompacter that the procedure assigns on every run.
struct CompacterPaths {
  std::wstring& sDBname;
  std::wstring& sDBnameTemp;
};

// Backs up, compacts and replaces "quarveldb.mdb" in the application folder, then
// says so. The first failing step ends the procedure with its Failure, leaving
// what the earlier steps wrote; a failed copy back says where the compacted copy is.
void cmdCompact_Click(Runtime& runtime, DBEngineInstance& DBEngine, CompacterPaths form);

}  // namespace pellorin
