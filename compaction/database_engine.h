// The database engine as the compaction procedure sees it: one object per program,
// created on the first compaction and kept, with DAO's CompactDatabase. The program
// plugs in our Jet engine (app/jet_database_engine.h); tests plug in a double.
#pragma once

#include <cstdint>
#include <string>

#include "platform/default_instance.h"

namespace pellorin {

// What a compaction of a damaged database could not carry into the copy; all zero
// when the copy holds everything the database held.
struct CompactLosses {
  uint64_t rowsDropped = 0;
  uint64_t valuesNulled = 0;
  // Some of the dropped rows were on a page that could not be read at all, so more
  // rows may be lost than rowsDropped counts.
  bool moreRowsUncounted = false;
};

class DatabaseEngine {
 public:
  virtual ~DatabaseEngine() = default;

  // Throws the Failure CompactDatabase would end with for `source` when it refuses
  // the file as a whole (missing, in use, not a database, protected by a password,
  // catalog unreadable). Writes nothing.
  virtual void CheckCompactable(const std::wstring& source) = 0;

  // Writes a complete compacted copy of the database `source` to `target`, leaving
  // `source` unchanged, repairing what is damaged. Returns what the repair could not
  // recover. Throws Failure on any refusal or error.
  virtual CompactLosses CompactDatabase(const std::wstring& source, const std::wstring& target) = 0;
};

// The program's engine object, created on first use.
using DBEngineInstance = DefaultInstance<DatabaseEngine>;

}  // namespace pellorin
