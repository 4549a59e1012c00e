/*
 * Turns a usage map row into an ascending list of page numbers and a count of set bits past the
 * end of the file. readUsageMap locates the row, decodeUsageMap tells the two kinds apart, and
 * both feed their bitmaps to collectBits. Structural faults throw, whereas a bit past the end is
 * only counted.
 */
#include "jet/format/usage_map.h"

#include <algorithm>

#include "jet/read/damage.h"
#include "jet/format/data_page.h"
#include "jet/read/page_source.h"

namespace jet {
namespace {

// Bits count from the lowest up: with `first` 8, bytes 81 00 01 mean pages 8, 15 and 24. Page
// numbers are 64-bit so that a large `first` cannot wrap round to a low page.
void collectBits(const uint8_t* bits, uint32_t bytes, uint64_t first, uint32_t pageCount, UsageMap& map) {
  for (uint32_t i = 0; i < bytes; ++i) {
    if (bits[i] == 0) continue;
    for (uint32_t j = 0; j < 8; ++j) {
      if ((bits[i] & (1u << j)) == 0) continue;
      uint64_t page = first + 8 * uint64_t(i) + j;
      if (page < pageCount) {
        map.pages.push_back(uint32_t(page));
      } else {
        ++map.pagesBeyondEnd;
      }
    }
  }
}

}  // namespace

UsageMap decodeUsageMap(const PageSource& pages, const uint8_t* row, uint32_t length, const std::string& what) {
  const std::string& path = pages.path();
  if (length < 1) throwDamaged(path, what + " is empty");
  UsageMap map;
  map.type = row[0];
  if (map.type == kInlineMap) {
    if (length < kInlineMapHeader) throwDamaged(path, what + " is shorter than its header");
    uint32_t start = getU32(row + 1);
    // Start page 8 with three bitmap bytes spans 8 + 24 = 32 pages. The length check above keeps
    // the subtraction from wrapping.
    map.span = uint32_t(std::min<uint64_t>(uint64_t(start) + 8 * uint64_t(length - kInlineMapHeader), UINT32_MAX));
    collectBits(row + kInlineMapHeader, length - kInlineMapHeader, start, pages.pageCount(), map);
    return map;
  }
  if (map.type != kReferenceMap) throwDamaged(path, what + " has the unknown type " + std::to_string(map.type));
  const uint32_t perPage = pagesPerBitmapPage(pages.format().pageSize);
  // Division drops a trailing partial slot.
  uint32_t slots = (length - 1) / 4;
  map.span = uint32_t(std::min<uint64_t>(uint64_t(slots) * perPage, UINT32_MAX));
  for (uint32_t k = 0; k < slots; ++k) {
    uint32_t bitmapPage = getU32(row + 1 + 4 * k);
    // An empty slot still uses up its k, so later slots keep their page ranges.
    if (bitmapPage == 0) continue;
    // A slot whose pages all lie beyond the file describes nothing in it: an
    // altered Access file keeps garbage there, so only a real bitmap page counts.
    bool describesFile = uint64_t(k) * perPage < pages.pageCount();
    // This must come before the read, which fails for a page outside the file.
    if (!describesFile && bitmapPage >= pages.pageCount()) continue;
    std::vector<uint8_t> page = pages.read(bitmapPage, what);
    // A garbage number can also hit an existing page, so the type decides; for a slot that does
    // describe the file, the same mismatch is damage.
    if (!describesFile && page[0] != kPageUsageBitmap) continue;
    if (page[0] != kPageUsageBitmap) {
      throwDamaged(path, what + " uses " + pageName(bitmapPage) + " as a bitmap page, but it is of type " +
                             std::to_string(page[0]));
    }
    map.bitmapPages.push_back(bitmapPage);
    collectBits(page.data() + kBitmapPageHeader, uint32_t(page.size()) - kBitmapPageHeader, uint64_t(k) * perPage,
                pages.pageCount(), map);
  }
  return map;
}

UsageMap readUsageMap(const PageSource& pages, RowPointer ref, const std::string& what) {
  std::vector<uint8_t> page = pages.read(ref.page, what);
  std::vector<RowSlot> slots = dataPageRows(pages.format(), page, ref.page, pages.path());
  // The range test must come first, as it guards the index into slots.
  if (ref.row >= slots.size() || slots[ref.row].deleted()) {
    throwDamaged(pages.path(), what + " refers to " + rowName(ref.page, ref.row) + ", which does not exist");
  }
  const RowSlot& slot = slots[ref.row];
  // The row pointer points into `page`, which has to stay alive until decoding is done.
  return decodeUsageMap(pages, page.data() + slot.start, slot.length(), what);
}

}  // namespace jet
