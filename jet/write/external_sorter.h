// Sorts byte strings by their bytes (shorter first on a shared prefix) in bounded
// memory: records gather in memory up to a budget, each full batch is sorted and
// spilled as a run to a scratch file beside the target, and reading merges the runs
// (first into fewer, longer runs when there are more than the budget can read at once).
// The index entries of a large table and the keys that put its rows in primary-key
// order go through here, so neither is ever held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/file.h"
#include "jet/write/index_builder.h"

namespace jet {

// Where a sort may spill and how much memory its records may take.
struct SortSpace {
  std::string beside;  // the file whose folder takes the scratch file
  size_t budget = 0;   // bytes of records (and their slots) held before a run is spilled
};

class ExternalSorter final : public SortedEntries {
 public:
  // Longest record taken.
  static constexpr size_t kMaxRecord = 0xFFFF;

  // The last `payload` bytes of every record ride along unsorted: records compare by
  // the bytes before them, and those must differ between any two records.
  explicit ExternalSorter(SortSpace space, size_t payload = 0) : space_(std::move(space)), payload_(payload) {}

  void add(const uint8_t* record, size_t n);
  void add(const std::vector<uint8_t>& record) { add(record.data(), record.size()); }

  // Ends the input. forEach then visits every record in order, as often as asked.
  void finish();
  void forEach(const Visit& visit) const override;

  uint64_t size() const { return count_; }
  // Runs spilled to the scratch file (0 while everything fit the budget).
  size_t runs() const { return spilledRuns_; }

 private:
  struct Slot {
    size_t offset;
    size_t length;
    // The first eight bytes of the compared part, big-endian, zeros past its end:
    // most comparisons end here, without reading the records.
    uint64_t prefix;
  };
  struct Run {
    uint64_t offset = 0;
    uint64_t bytes = 0;
  };

  void sortBatch();
  void spill();
  void reduceRuns();
  void mergeRuns(const std::vector<Run>& runs, const Visit& visit) const;

  bool less(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) const;

  SortSpace space_;
  size_t payload_;
  std::vector<uint8_t> arena_;
  std::vector<Slot> slots_;
  bool batchInOrder_ = true;  // each record of the batch after the one before
  std::unique_ptr<WritableFile> scratch_;
  std::vector<Run> runs_;
  uint64_t scratchEnd_ = 0;
  size_t spilledRuns_ = 0;
  uint64_t count_ = 0;
  bool finished_ = false;
};

}  // namespace jet
