#include "jet/data_page_builder.h"

#include <algorithm>
#include <stdexcept>

namespace jet {

void initDataPage(const Format& format, std::vector<uint8_t>& page, uint32_t owner) {
  std::fill(page.begin(), page.end(), uint8_t(0));
  page[0] = kPageData;
  page[1] = 0x01;
  putU16(&page[format.dataFreeSpace], uint16_t(format.pageSize - format.dataRowTable));
  putU32(&page[format.dataOwner], owner);
}

uint16_t dataPageFree(const Format& format, const std::vector<uint8_t>& page) {
  return getU16(&page[format.dataFreeSpace]);
}

bool rowFits(const Format& format, const std::vector<uint8_t>& page, size_t length) {
  return getU16(&page[format.dataRowCount]) < kMaxRowsPerPage && length + 2 <= dataPageFree(format, page);
}

uint8_t appendRow(const Format& format, std::vector<uint8_t>& page, const std::vector<uint8_t>& row) {
  if (!rowFits(format, page, row.size())) throw std::logic_error("appendRow: row does not fit");
  uint16_t count = getU16(&page[format.dataRowCount]);
  uint32_t end = count == 0 ? format.pageSize : (getU16(&page[format.dataRowTable + 2 * (count - 1)]) & kRowOffsetMask);
  uint32_t start = end - uint32_t(row.size());
  std::copy(row.begin(), row.end(), page.begin() + start);
  putU16(&page[format.dataRowTable + 2 * count], uint16_t(start));
  putU16(&page[format.dataRowCount], uint16_t(count + 1));
  putU16(&page[format.dataFreeSpace], uint16_t(dataPageFree(format, page) - row.size() - 2));
  return uint8_t(count);
}

RowPointer DataPageBuilder::add(const std::vector<uint8_t>& row) {
  if (current_ == 0 || !rowFits(format_, allocator_.page(current_), row.size())) {
    current_ = allocator_.allocate();
    initDataPage(format_, allocator_.page(current_), owner_);
    pages_.push_back(current_);
  }
  uint8_t number = appendRow(format_, allocator_.page(current_), row);
  return RowPointer{current_, number};
}

size_t maxRowLength(const Format& format) { return format.pageSize - format.dataRowTable - 2; }

}  // namespace jet
