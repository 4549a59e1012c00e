#include "jet/read/table_cursor.h"

#include <stdexcept>


namespace jet {

TableCursor::TableCursor(const PageSource& pages, const Table& table) : pages_(pages), table_(table) {}

void TableCursor::rewind() {
  page_ = 0;
  scannedPage_.number = 0;
  nextHeld_ = 0;
}

bool TableCursor::nextOnPages(Row& row) {
  if (!table_.rowsOnPages) return false;
  for (;;) {
    if (rereadNextRow(pages_, table_, need_, scannedPage_, row)) return true;
    if (page_ == table_.dataPages.size()) return false;
    rereadPage(pages_, table_.dataPages[page_++], scannedPage_);
  }
}

const Row* TableCursor::next() {
  if (nextOnPages(scanned_)) return &scanned_;
  return nextHeld_ < table_.heldRows.size() ? &table_.heldRows[nextHeld_++] : nullptr;
}

bool TableCursor::nextInto(Row& row) {
  if (nextOnPages(row)) return true;
  if (nextHeld_ == table_.heldRows.size()) return false;
  row = table_.heldRows[nextHeld_++];
  return true;
}

// The held row at `position`, past the rows on pages; nullptr for a position on pages.
const Row* TableCursor::held(RowPointer id, uint32_t position) const {
  const uint64_t onPages = table_.rowsOnPages ? table_.pageRows : 0;
  if (position < onPages) return nullptr;
  const uint64_t held = position - onPages;
  if (held >= table_.heldRows.size() || !(table_.heldRows[held].id == id)) throw std::out_of_range("no row at the pointer");
  return &table_.heldRows[held];
}

const Row& TableCursor::fetch(RowPointer id, uint32_t position) {
  if (const Row* row = held(id, position)) return *row;
  fetchInto(id, position, fetched_);
  return fetched_;
}

void TableCursor::fetchInto(RowPointer id, uint32_t position, Row& row) {
  if (const Row* kept = held(id, position)) {
    row = *kept;
    return;
  }
  if (!rereadRow(pages_, table_, id, need_, fetchedPage_, row)) throw std::out_of_range("no row at the pointer");
}

std::vector<uint8_t> TableCursor::longValue(const Row& row, size_t column) {
  return rereadLongValue(pages_, table_, row, column);
}

}  // namespace jet
