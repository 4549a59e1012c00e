// Stores the MEMO and OLE values of one column that do not stay in their row, on
// the column's own LVAL pages, written as they fill: values that fit one long-value
// row share pages, longer ones take a chain of full pages of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/generate/page_filler.h"

namespace jet {

class LongValuePages {
 public:
  explicit LongValuePages(PageFile& file);

  // Stores `data` and returns the 12-byte field a row keeps for it.
  std::vector<uint8_t> write(const std::vector<uint8_t>& data);
  void finish() { rows_.finish(); }

  // Every page of the column, and those with room for another value.
  std::vector<uint32_t> pages() const;
  std::vector<uint32_t> pagesWithRoom() const;

 private:
  PageFile& file_;
  PageFiller rows_;
  std::vector<uint32_t> chainPages_;
};

}  // namespace jet
