// The database engine as the compaction procedure sees it: one object per program,
// created on the first compaction and kept, with DAO's CompactDatabase. The program
// plugs in our Jet engine (app/jet_database_engine.h); tests plug in a double.
#pragma once

#include <string>

#include "platform/default_instance.h"

namespace pellorin {

class DatabaseEngine {
 public:
  virtual ~DatabaseEngine() = default;

  // Writes a complete compacted copy of the database `source` to `target`, leaving
  // `source` unchanged. Throws Failure on any refusal or error.
  virtual void CompactDatabase(const std::wstring& source, const std::wstring& target) = 0;
};

// The program's engine object, created on first use.
using DBEngineInstance = DefaultInstance<DatabaseEngine>;

}  // namespace pellorin
