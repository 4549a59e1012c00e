#include "jet/read/table_cursor.h"

#include <algorithm>
#include <stdexcept>

#include "jet/read/page_source.h"

namespace jet {

TableCursor::TableCursor(const PageSource& pages, const Table& table) : pages_(pages), table_(table) { rewind(); }

TableCursor::TableCursor(std::unique_ptr<PageSource> pages, const Table& table)
    : ownPages_(std::move(pages)), pages_(*ownPages_), table_(table) {
  rewind();
}

void TableCursor::rewind() {
  page_ = 0;
  pageEnd_ = table_.rowsOnPages ? table_.dataPages.size() : 0;
  scannedPage_.number = 0;
  nextHeld_ = 0;
  heldEnd_ = table_.heldRows.size();
}

size_t TableCursor::pageParts() const {
  return table_.rowsOnPages ? (table_.dataPages.size() + kPartPages - 1) / kPartPages : 0;
}

size_t TableCursor::scanParts() const { return std::max<size_t>(1, pageParts() + (table_.heldRows.empty() ? 0 : 1)); }

void TableCursor::scanPart(size_t k) {
  rewind();
  if (k < pageParts()) {
    page_ = k * kPartPages;
    pageEnd_ = std::min(page_ + kPartPages, table_.dataPages.size());
    heldEnd_ = 0;
  } else {
    pageEnd_ = 0;
  }
}

std::unique_ptr<RowSource> TableCursor::sibling() const {
  auto cursor = std::make_unique<TableCursor>(pages_.sibling(), table_);
  cursor->need_ = need_;
  return cursor;
}

void TableCursor::idle() { pages_.idle(); }

bool TableCursor::nextOnPages(Row& row) {
  for (;;) {
    if (rereadNextRow(pages_, table_, need_, scannedPage_, row)) return true;
    if (page_ >= pageEnd_) return false;
    rereadPage(pages_, table_.dataPages[page_++], scannedPage_);
  }
}

const Row* TableCursor::next() {
  if (nextOnPages(scanned_)) return &scanned_;
  return nextHeld_ < heldEnd_ ? &table_.heldRows[nextHeld_++] : nullptr;
}

bool TableCursor::nextInto(Row& row) {
  if (nextOnPages(row)) return true;
  if (nextHeld_ >= heldEnd_) return false;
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

void TableCursor::longValueInto(const Row& row, size_t column, std::vector<uint8_t>& value) {
  rereadLongValue(pages_, table_, row, column, value);
}

}  // namespace jet
