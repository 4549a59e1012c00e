// The engine object the compaction procedure talks to, in the shape of DAO's
// DBEngine: created once, kept, and asked to CompactDatabase(source, target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jet/file.h"
#include "jet/loss_list.h"
#include "jet/progress.h"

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
  uint64_t sortRuns = 0;         // sorted runs spilled to scratch files (0: every sort fit in memory)
  std::vector<CompactedTable> tables;
  LossList losses;  // empty when the copy holds everything the source held
};

class DBEngine {
 public:
  // Works on the files of `env`: the machine's own unless a test says otherwise.
  explicit DBEngine(FileEnv& env = FileEnv::system());

  // Writes a complete compacted copy of the database `source` to `target` (UTF-8
  // paths). The source is opened read-only and never written. The copy is built in
  // the partial copy beside `target` (partial_copy.h), flushed, read back and
  // verified against the source, and only then renamed over `target` (replacing an
  // earlier file there). Throws jet::Error on any failure; the partial copy is then
  // gone and an existing target is left as it was.
  // `progress`, when given, is told how far the work has got.
  CompactReport CompactDatabase(const std::string& source, const std::string& target, Progress* progress = nullptr);

  // Throws the jet::Error CompactDatabase would throw for `source` whatever the
  // target (not found, not a Jet 3/4 database, password, in use, a catalog that
  // cannot be read) and returns when it
  // would succeed. Reads what a compaction reads before it writes; writes nothing.
  void CheckCompactable(const std::string& source);

  // Memory the sorts of one table (its index entries, its rows' key order and the
  // fields of its long values) may take before they spill to a scratch file beside
  // the target; the copy is the same whatever the budget.
  static constexpr size_t kDefaultSortBudget = size_t(16) << 20;
  void setSortBudget(size_t bytes) { sortBudget_ = bytes; }

 private:
  FileEnv& env_;
  size_t sortBudget_ = kDefaultSortBudget;
};

}  // namespace jet
