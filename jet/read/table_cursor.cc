#include "jet/read/table_cursor.h"

#include <stdexcept>


namespace jet {

TableCursor::TableCursor(const PageSource& pages, const Table& table) : pages_(pages), table_(table) {}

void TableCursor::rewind() {
  page_ = 0;
  rowsOnPage_ = 0;
  nextOnPage_ = 0;
  nextHeld_ = 0;
}

const Row* TableCursor::next() {
  if (table_.rowsOnPages) {
    while (nextOnPage_ == rowsOnPage_ && page_ < table_.dataPages.size()) {
      rowsOnPage_ = rereadDataPage(pages_, table_, table_.dataPages[page_++], need_, scannedPage_, onPage_);
      nextOnPage_ = 0;
    }
    if (nextOnPage_ < rowsOnPage_) return &onPage_[nextOnPage_++];
  }
  return nextHeld_ < table_.heldRows.size() ? &table_.heldRows[nextHeld_++] : nullptr;
}

const Row& TableCursor::fetch(RowPointer id, uint32_t position) {
  const uint64_t onPages = table_.rowsOnPages ? table_.pageRows : 0;
  if (position >= onPages) {
    const uint64_t held = position - onPages;
    if (held >= table_.heldRows.size() || !(table_.heldRows[held].id == id)) throw std::out_of_range("no row at the pointer");
    return table_.heldRows[held];
  }
  if (!rereadRow(pages_, table_, id, need_, fetchedPage_, fetched_)) throw std::out_of_range("no row at the pointer");
  return fetched_;
}

}  // namespace jet
