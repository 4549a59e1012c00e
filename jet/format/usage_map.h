// Usage maps: sets of page numbers stored as rows of data pages and referred to by a
// row pointer. Two kinds:
//   type 0, inline:    u8 0, u32 start page, bitmap (bit j of byte i = page start+8i+j)
//   type 1, reference: u8 1, then u32 page numbers of bitmap pages (type 0x05), 0 =
//                      none; bitmap page k covers pages k*P .. (k+1)*P-1 from its
//                      byte 4 on, P = (page size - 4) * 8.
// The global map (page 1 row 0) lists free pages; every other map lists owned pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format/coding.h"

namespace jet {

class PageSource;

inline constexpr uint8_t kInlineMap = 0;
inline constexpr uint8_t kReferenceMap = 1;
inline constexpr uint32_t kInlineMapHeader = 5;  // type byte and start page
inline constexpr uint32_t kBitmapPageHeader = 4;

// Pages one bitmap page of a reference map describes.
inline uint32_t pagesPerBitmapPage(uint32_t pageSize) { return (pageSize - kBitmapPageHeader) * 8; }

struct UsageMap {
  uint8_t type = 0;
  uint32_t span = 0;                 // pages the map can describe, from page 0
  std::vector<uint32_t> pages;       // set pages below the file's page count, ascending
  uint32_t pagesBeyondEnd = 0;       // set pages at or beyond the page count
  std::vector<uint32_t> bitmapPages; // the type-0x05 pages of a reference map
};

// Decodes the map row `ref`. `what` names the map for failures ("the owned-pages map
// of table 'Orders'"). Throws kDamaged when the row does not exist, is deleted, has
// an unknown type or points outside the file.
UsageMap readUsageMap(const PageSource& pages, RowPointer ref, const std::string& what);

// Decodes a map row already extracted from its page (exposed for tests).
UsageMap decodeUsageMap(const PageSource& pages, const uint8_t* row, uint32_t length, const std::string& what);

}  // namespace jet
