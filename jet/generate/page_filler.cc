/*
 * Appends rows to the one page held in memory and opens another when a row does not fit. An empty
 * page_ means none is open, so finish() may be repeated.
 */
#include "jet/generate/page_filler.h"

#include "jet/write/data_page_builder.h"

namespace jet {

RowPointer PageFiller::add(const std::vector<uint8_t>& row, uint16_t flags) {
  const Format& format = file_.format();
  if (page_.empty() || !rowFits(format, page_, row.size())) {
    finish();
    current_ = file_.reserve();
    page_.assign(format.pageSize, uint8_t(0));
    initDataPage(format, page_, owner_);
    pages_.push_back(current_);
  }
  uint8_t number = appendRow(format, page_, row);
  uint8_t* slot = &page_[format.dataRowTable + 2 * number];
  // The flags join the row offset in the same two-byte slot, so they are ORed in.
  putU16(slot, uint16_t(getU16(slot) | flags));
  return RowPointer{current_, number};
}

void PageFiller::finish() {
  if (page_.empty()) return;
  if (rowFits(file_.format(), page_, roomFor_)) withRoom_.push_back(current_);
  file_.write(current_, page_);
  page_.clear();
}

}  // namespace jet
