// What the check of a table's indexes compares their entries with. First, per real
// index, the rows the index must hold an entry for, summed up (KeyCover): how many,
// and the sum of a mix of their pointers, which the entries must give as well. Only
// where they do not does the check name the rows at fault, from RowKeys: each live
// row's pointer and, per real index, whether its key is NULL, in pointer order, as
// records in a RecordLog that keeps only a bounded part of them in memory. Neither
// holds a row, or an array as long as the table. The cover is taken in a pass over
// the rows, or, for a copy being read back, as the scan at opening reads them
// (ScanRowKeys), which spares the check that pass.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/read/record_log.h"
#include "jet/row_source.h"
#include "jet/write/external_sorter.h"

namespace jet {

// A mix of a row pointer's bits: summed over rows or entries, two different sets
// of pointers (or one with a pointer twice) give the same sum only by a chance of
// about one in 2^64.
uint64_t pointerMix(RowPointer row);

struct KeyCover {
  std::vector<uint64_t> rows, sums;  // per real index: rows it must hold, and their pointers' mixes summed
  explicit KeyCover(const Table& t) : rows(t.realIndexes.size(), 0), sums(t.realIndexes.size(), 0) {}
  void add(const Table& t, const Row& row);
  // Taken in a pass over the rows of t.
  static KeyCover read(const Table& t, RowSource& rows);
};

class RowKeys {
 public:
  // Read in a pass over the rows of t. Rows that do not come in pointer order (a
  // repaired source) are sorted in `space`; of two rows with one pointer the last
  // read stands for it.
  static RowKeys read(const Table& t, RowSource& rows, const SortSpace& space);

  // The rows, ascending by pointer, each pointer once.
  class Reader {
   public:
    explicit Reader(const RowKeys& keys);
    // Moves to the next row; false past the last.
    bool next();
    RowPointer id() const;
    // Whether every column of the row's key in real index i is NULL.
    bool nullKey(size_t i) const { return reader_.data()[kPointer + i] != 0; }

   private:
    RecordLog::Reader reader_;
  };

 private:
  static constexpr size_t kPointer = 4;
  RowKeys(std::shared_ptr<const RecordLog> log, uint64_t end) : log_(std::move(log)), begin_(0), end_(end) {}
  // The record of `row` of `t`: its pointer, big-endian, then per index whether its key is NULL.
  static void record(const Table& t, const Row& row, std::vector<uint8_t>& out);

  std::shared_ptr<const RecordLog> log_;
  uint64_t begin_, end_;
};

// The key cover of each table, taken as the scan at opening reads the rows; a table
// the repair changed after its scan is left to a pass of its own.
class ScanRowKeys final : public ScanWatcher {
 public:
  void row(const Table& table, const Row& row) override;
  void changed(const Table& table) override;
  std::unique_ptr<ScanWatcher> another() const override { return std::make_unique<ScanRowKeys>(); }
  void take(ScanWatcher&& other) override;
  // The cover the scan took of `table`, or nullptr.
  const KeyCover* of(const Table& table) const;

 private:
  struct Taken {
    KeyCover cover;
    bool usable = true;
  };
  std::map<uint32_t, Taken> taken_;  // by definition page
};

}  // namespace jet
