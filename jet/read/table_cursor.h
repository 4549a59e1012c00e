// The rows of one table as the writer, the verification and the check take them: the
// rows of its data pages as the scan at opening kept them (table_scan.h), then the
// rows the model holds (Table::heldRows). Only one row is in memory at a time, with
// its long values: a page of rows that carry large documents would otherwise hold
// all of them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "jet/database.h"
#include "jet/row_source.h"
#include "jet/read/table_scan.h"

namespace jet {

class PageSource;

class TableCursor final : public RowSource {
 public:
  // `pages` and `table` must outlive the cursor.
  TableCursor(const PageSource& pages, const Table& table);
  // Over a page layer of its own.
  TableCursor(std::unique_ptr<PageSource> pages, const Table& table);
  void rewind() override;
  const Row* next() override;
  // A row of the pages by its pointer, a held row by its position.
  const Row& fetch(RowPointer id, uint32_t position) override;
  bool nextInto(Row& row) override;
  void fetchInto(RowPointer id, uint32_t position, Row& row) override;
  void setLongValueNeed(const LongValueNeed& need) override { need_ = need; }
  void longValueInto(const Row& row, size_t column, std::vector<uint8_t>& value) override;
  std::unique_ptr<RowSource> sibling() const override;
  // A part is kPartPages data pages; the held rows are a part of their own, the last.
  size_t scanParts() const override;
  void scanPart(size_t k) override;
  void idle() override;

 private:
  static constexpr size_t kPartPages = 256;

  bool nextOnPages(Row& row);
  const Row* held(RowPointer id, uint32_t position) const;
  size_t pageParts() const;

  std::unique_ptr<PageSource> ownPages_;  // for a cursor over a layer of its own
  const PageSource& pages_;
  const Table& table_;
  LongValueNeed need_;
  size_t page_ = 0;           // next position in table.dataPages
  size_t pageEnd_ = 0;        // the position the scan (or its part) ends at
  size_t heldEnd_ = 0;        // the same in table.heldRows
  DataPageCache scannedPage_;
  Row scanned_;               // the row next() gave last
  size_t nextHeld_ = 0;
  DataPageCache fetchedPage_;
  Row fetched_;
};

}  // namespace jet
