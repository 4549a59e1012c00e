// Where the writer takes a table's rows from: one at a time, in scan order (the order
// of the table's data pages and their slots), or one by its row pointer for the
// orders that differ from it (primary key). A source may decode a page for each
// call into storage of its own, so a row it gives stays valid only until the next
// call: callers keep what they need of it, never the row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "jet/database.h"

namespace jet {

// Which long values (MEMO, OLE) a pass over the rows needs. Reading a long value reads
// its pages, and most passes need few of them or none: the values of column `column`
// (a position in Table::columns) and those of at most `upTo` bytes. The values of
// columns an index covers, and those a row holds inline, always come. Any other
// comes as its stored field (Value::longField), which says its length.
struct LongValueNeed {
  static constexpr size_t kNoColumn = std::numeric_limits<size_t>::max();
  size_t column = kNoColumn;
  uint32_t upTo = std::numeric_limits<uint32_t>::max();

  static LongValueNeed upToBytes(uint32_t n) { return {kNoColumn, n}; }
  static LongValueNeed ofColumn(size_t c) { return {c, 0}; }
};

// The length of a MEMO/OLE value whether it came whole or as its field.
size_t longValueSize(const Value& value);

class RowSource {
 public:
  virtual ~RowSource() = default;
  // From now on the rows come with the long values `need` names; until the first
  // call, with all of them. A source whose rows are in memory gives all of them.
  virtual void setLongValueNeed(const LongValueNeed&) {}
  // Starts the scan again from the first row.
  virtual void rewind() = 0;
  // The next row in scan order; nullptr past the last.
  virtual const Row* next() = 0;
  // The row whose header slot is `id` (a Row::id the scan gave), the `position`th
  // of the scan: a source over the file's pages goes by the pointer, one over rows
  // in memory by the position. Throws std::out_of_range for a row the table lacks.
  virtual const Row& fetch(RowPointer id, uint32_t position) = 0;
  // next() and fetch() into `row`, whose storage is reused, for a caller that keeps
  // the rows it is given: a source that decodes its rows decodes them there, with
  // no copy. next() gives false past the last row.
  virtual bool nextInto(Row& row);
  virtual void fetchInto(RowPointer id, uint32_t position, Row& row) { row = fetch(id, position); }
  // The whole MEMO/OLE value of column `column` of `row`, a row this source gave
  // without it (Value::longField), into `value`, whose storage is reused: a pass
  // that needs one large value at a time reads each when it comes to it. A source
  // whose rows are in memory gives no such rows.
  virtual void longValueInto(const Row& row, size_t column, std::vector<uint8_t>& value);

  // Another source of the same rows for a reader on another thread, with a page
  // layer of its own over the same file; nullptr where there is none.
  virtual std::unique_ptr<RowSource> sibling() const { return nullptr; }
  // The scan in parts, for readers that share it out: after scanPart(k), nextInto()
  // gives the rows of part k only, in scan order; the parts in order give the scan.
  virtual size_t scanParts() const { return 1; }
  virtual void scanPart(size_t) { rewind(); }
  // Called now and then by the thread that reads while it waits for others: reports
  // how far the reading has got.
  virtual void idle() {}
};

// The rows a table holds in memory (Table::heldRows), for tables made in memory.
class TableRows final : public RowSource {
 public:
  explicit TableRows(const Table& table);
  void rewind() override { next_ = 0; }
  const Row* next() override;
  const Row& fetch(RowPointer id, uint32_t position) override;

 private:
  const Table& table_;
  size_t next_ = 0;
};

}  // namespace jet
