// The engine object the compaction procedure talks to, in the shape of DAO's
// DBEngine: created once, kept, and asked to CompactDatabase(source, target).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

// What one compaction did, for people (jettool compact) and tests.
struct CompactedTable {
  std::string name;
  uint64_t rowsIn = 0;
  uint64_t rowsOut = 0;
  bool digestsMatch = false;  // every value and long value read back equal
};

struct CompactReport {
  uint32_t pagesBefore = 0;
  uint32_t pagesAfter = 0;
  uint64_t bytesBefore = 0;
  uint64_t bytesAfter = 0;
  uint64_t textKeysEncoded = 0;  // text index entries our encoder reproduced
  uint64_t textKeysCarried = 0;  // text index entries carried over from the source
  std::vector<CompactedTable> tables;
};

class DBEngine {
 public:
  // Writes a complete compacted copy of the database `source` to `target` (UTF-8
  // paths). The source is opened read-only and never written. The copy is built in
  // a temporary sibling of `target`, flushed, read back and verified against the
  // source, and only then renamed over `target` (replacing an earlier file there).
  // Throws jet::Error on any failure; the temporary is then gone and an existing
  // target is left as it was.
  CompactReport CompactDatabase(const std::string& source, const std::string& target);
};

}  // namespace jet
