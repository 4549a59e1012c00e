/*
 * Places rows on slotted pages: the free functions edit one page image, and DataPageBuilder drives
 * them over images held by the PageAllocator. Adding a row opens a page on demand; closing it
 * records its free bytes and row count before the image may be released. The three vectors share
 * one index, except that an open page is already in pages_ but not yet in free_ and rows_.
 */
#include "jet/write/data_page_builder.h"

#include <algorithm>
#include <stdexcept>

namespace jet {

void initDataPage(const Format& format, std::vector<uint8_t>& page, uint32_t owner) {
  std::fill(page.begin(), page.end(), uint8_t(0));
  initZeroedDataPage(format, page, owner);
}

void initZeroedDataPage(const Format& format, std::vector<uint8_t>& page, uint32_t owner) {
  page[0] = kPageData;
  page[1] = 0x01;
  putU16(&page[format.dataFreeSpace], uint16_t(format.pageSize - format.dataRowTable));
  putU32(&page[format.dataOwner], owner);
}

uint16_t dataPageFree(const Format& format, const std::vector<uint8_t>& page) {
  return getU16(&page[format.dataFreeSpace]);
}

bool rowFits(const Format& format, const std::vector<uint8_t>& page, size_t length) {
  // Short rows can reach the row limit while bytes are still free, so both are tested; the 2 is
  // the row's slot.
  return getU16(&page[format.dataRowCount]) < kMaxRowsPerPage && length + 2 <= dataPageFree(format, page);
}

uint8_t appendRow(const Format& format, std::vector<uint8_t>& page, const std::vector<uint8_t>& row) {
  return appendRow(format, page, row.data(), row.size());
}

uint8_t appendRow(const Format& format, std::vector<uint8_t>& page, const uint8_t* row, size_t length) {
  if (!rowFits(format, page, length)) throw std::logic_error("appendRow: row does not fit");
  uint16_t count = getU16(&page[format.dataRowCount]);
  // The last slot holds the lowest row start, once its flag bits are masked off. On a 4096-byte
  // page a first row of 100 bytes starts at 3996, and a second of 50 ends there and starts at
  // 3946.
  uint32_t end = count == 0 ? format.pageSize : (getU16(&page[format.dataRowTable + 2 * (count - 1)]) & kRowOffsetMask);
  uint32_t start = end - uint32_t(length);
  std::copy(row, row + length, page.begin() + start);
  putU16(&page[format.dataRowTable + 2 * count], uint16_t(start));
  putU16(&page[format.dataRowCount], uint16_t(count + 1));
  putU16(&page[format.dataFreeSpace], uint16_t(dataPageFree(format, page) - length - 2));
  return uint8_t(count);
}

RowPointer DataPageBuilder::add(const std::vector<uint8_t>& row) { return add(row.data(), row.size()); }

RowPointer DataPageBuilder::add(const uint8_t* row, size_t length) {
  if (current_ != 0 && !rowFits(format_, *page_, length)) closePage();
  if (current_ == 0) {
    current_ = allocator_.allocate();
    page_ = &allocator_.page(current_);
    initZeroedDataPage(format_, *page_, owner_);
    pages_.push_back(current_);
  }
  // A row longer than maxRowLength() throws here, even on a fresh page.
  uint8_t number = appendRow(format_, *page_, row, length);
  return RowPointer{current_, number};
}

void DataPageBuilder::closePage() {
  if (current_ == 0) return;
  const std::vector<uint8_t>& page = allocator_.page(current_);
  // Taken before the release, so that pagesWithRoom() never needs the image of a closed page.
  free_.push_back(dataPageFree(format_, page));
  rows_.push_back(getU16(&page[format_.dataRowCount]));
  if (release_) allocator_.release(current_);
  current_ = 0;
  page_ = nullptr;
}

std::vector<uint32_t> DataPageBuilder::pagesWithRoom(size_t length) const {
  std::vector<uint32_t> room;
  for (size_t i = 0; i < free_.size(); ++i)
    if (rows_[i] < kMaxRowsPerPage && length + 2 <= free_[i]) room.push_back(pages_[i]);
  // The open page has no recorded figures yet, so its image is measured.
  if (current_ != 0 && rowFits(format_, allocator_.page(current_), length)) room.push_back(current_);
  return room;
}

size_t maxRowLength(const Format& format) { return format.pageSize - format.dataRowTable - 2; }

}  // namespace jet
