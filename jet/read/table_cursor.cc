/*
 * Gives the rows on pages first, then the held ones, decoding page rows again into a reused buffer
 * that the following next overwrites. Fetch has its own page and row, so it leaves the walk
 * undisturbed.
 */
#include "jet/read/table_cursor.h"

#include <stdexcept>


namespace jet {

TableCursor::TableCursor(const PageSource& pages, const Table& table) : pages_(pages), table_(table) {}

void TableCursor::rewind() {
  page_ = 0;
  // Number 0 marks the cache empty, so next starts by loading a page.
  scannedPage_.number = 0;
  nextHeld_ = 0;
}

const Row* TableCursor::next() {
  if (table_.rowsOnPages) {
    for (;;) {
      if (rereadNextRow(pages_, table_, need_, scannedPage_, scanned_)) return &scanned_;
      if (page_ == table_.dataPages.size()) break;
      rereadPage(pages_, table_.dataPages[page_++], scannedPage_);
    }
  }
  return nextHeld_ < table_.heldRows.size() ? &table_.heldRows[nextHeld_++] : nullptr;
}

const Row& TableCursor::fetch(RowPointer id, uint32_t position) {
  const uint64_t onPages = table_.rowsOnPages ? table_.pageRows : 0;
  // Positions count page rows first: with 10 of them, position 12 is heldRows[2].
  if (position >= onPages) {
    const uint64_t held = position - onPages;
    if (held >= table_.heldRows.size() || !(table_.heldRows[held].id == id)) throw std::out_of_range("no row at the pointer");
    return table_.heldRows[held];
  }
  if (!rereadRow(pages_, table_, id, need_, fetchedPage_, fetched_)) throw std::out_of_range("no row at the pointer");
  return fetched_;
}

std::vector<uint8_t> TableCursor::longValue(const Row& row, size_t column) {
  return rereadLongValue(pages_, table_, row, column);
}

}  // namespace jet
