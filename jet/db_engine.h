// The engine object the compaction procedure talks to, in the shape of DAO's
// DBEngine: created once, kept, and asked to CompactDatabase(source, target).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/progress.h"

namespace jet {

// What one compaction did, for people (jettool compact) and tests.
struct CompactedTable {
  std::string name;
  uint64_t rowsIn = 0;
  uint64_t rowsOut = 0;
  bool digestsMatch = false;  // every value and long value read back equal
};

// One thing a compaction of a damaged source could not carry over as it was: a row
// it dropped, a value it nulled, or a structure it rebuilt from the rows.
struct CompactLoss {
  enum class Kind { kRowDropped, kValueNulled, kStructureRebuilt };
  Kind kind = Kind::kRowDropped;
  std::string table;     // the table's name in the copy
  std::string location;  // where it was in the source: "page 18 row 3", "page 18", "index 2"
  int number = 0;        // the engine's error number for the damage
  std::string description;
};

struct CompactReport {
  uint32_t pagesBefore = 0;
  uint32_t pagesAfter = 0;
  uint64_t bytesBefore = 0;
  uint64_t bytesAfter = 0;
  uint64_t textKeysEncoded = 0;  // text index entries our encoder reproduced
  uint64_t textKeysCarried = 0;  // text index entries carried over from the source
  std::vector<CompactedTable> tables;
  std::vector<CompactLoss> losses;  // empty when the copy holds everything the source held
};

class DBEngine {
 public:
  // Writes a complete compacted copy of the database `source` to `target` (UTF-8
  // paths). The source is opened read-only and never written. The copy is built in
  // a temporary sibling of `target`, flushed, read back and verified against the
  // source, and only then renamed over `target` (replacing an earlier file there).
  // Throws jet::Error on any failure; the temporary is then gone and an existing
  // target is left as it was.
  // `progress`, when given, is told how far the work has got.
  CompactReport CompactDatabase(const std::string& source, const std::string& target, Progress* progress = nullptr);

  // Throws the jet::Error CompactDatabase would throw for `source` whatever the
  // target (not found, not a Jet 3/4 database, password, in use, a catalog that
  // cannot be read, a copy that cannot be built or verified) and returns when it
  // would succeed. Builds and verifies the copy in memory; writes nothing.
  void CheckCompactable(const std::string& source);
};

}  // namespace jet
