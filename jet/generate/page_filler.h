// Fills data pages (table rows or long-value rows) of one owner as the rows come,
// writing each page to the file once the next row no longer fits on it. Rows keep
// the slot flags a used database shows: deleted rows, lookup rows that point to
// where an update moved the row, and the moved rows themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/coding.h"
#include "jet/generate/page_file.h"

namespace jet {

class PageFiller {
 public:
  // `roomFor`: a page with room for a row of this length goes into the free-space map.
  PageFiller(PageFile& file, uint32_t owner, size_t roomFor) : file_(file), owner_(owner), roomFor_(roomFor) {}

  // Stores the row (at most maxRowLength bytes) with the row-offset flags `flags`.
  RowPointer add(const std::vector<uint8_t>& row, uint16_t flags = 0);
  // Writes the page being filled.
  void finish();

  const std::vector<uint32_t>& pages() const { return pages_; }
  const std::vector<uint32_t>& pagesWithRoom() const { return withRoom_; }

 private:
  PageFile& file_;
  uint32_t owner_;
  size_t roomFor_;
  uint32_t current_ = 0;
  std::vector<uint8_t> page_;
  std::vector<uint32_t> pages_;
  std::vector<uint32_t> withRoom_;
};

}  // namespace jet
