// What the check of a table's indexes compares their entries with: each live row's
// pointer and, per real index, whether the row's key is NULL, in pointer order. A
// record per row (four bytes, and a byte per index) in a RecordLog, which keeps
// only a bounded part of them in memory: no row, and no array as long as the table,
// is held. Taken in a pass of their own over the rows, or, for a copy being read
// back, as the scan at opening reads them (ScanRowKeys), which spares the check
// that pass.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "jet/database.h"
#include "jet/read/record_log.h"
#include "jet/row_source.h"
#include "jet/write/external_sorter.h"

namespace jet {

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
  friend class ScanRowKeys;
  static constexpr size_t kPointer = 4;
  RowKeys(std::shared_ptr<const RecordLog> log, uint64_t begin) : log_(std::move(log)), begin_(begin), end_(begin) {}
  // The record of `row` of `t`: its pointer, big-endian, then per index whether its key is NULL.
  static void record(const Table& t, const Row& row, std::vector<uint8_t>& out);

  std::shared_ptr<const RecordLog> log_;
  uint64_t begin_, end_;
};

// The row keys of each table, taken as the scan at opening reads the rows; a table
// the repair changed after its scan, or whose rows came out of pointer order, is
// left to a pass of its own.
class ScanRowKeys final : public ScanWatcher {
 public:
  // The records past `memory` bytes go to a scratch file beside `beside`.
  ScanRowKeys(const std::string& beside, size_t memory) : log_(std::make_shared<RecordLog>(beside, memory)) {}
  void row(const Table& table, const Row& row) override;
  void changed(const Table& table) override;
  // The keys the scan took of `table`, or nullptr.
  const RowKeys* of(const Table& table) const;

 private:
  struct Taken {
    RowKeys keys;
    RowPointer last;
    bool usable = true;
  };
  std::shared_ptr<RecordLog> log_;
  std::map<uint32_t, Taken> taken_;  // by definition page
  std::vector<uint8_t> record_;
};

}  // namespace jet
