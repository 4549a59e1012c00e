/*
 * Turns page sets into map rows, choosing an inline bitmap when the set is narrow enough and
 * otherwise a row of pointers to bitmap pages. The second kind allocates pages, so encoding a map
 * can lengthen the file. writeGlobalMapPage therefore has to come after all other allocation: it
 * marks everything from the current page count on as free.
 */
#include "jet/write/usage_map_writer.h"

#include <algorithm>
#include <stdexcept>

#include "jet/format/coding.h"
#include "jet/write/data_page_builder.h"
#include "jet/format/usage_map.h"

namespace jet {
namespace {

constexpr uint32_t kGlobalMapOwner = 1;  // what page 1 carries in its owner field

// Each page must lie between `start` and the end of the bitmap; nothing here checks it. Bits run
// from the lowest up: page 13 with start 8 is bit 5, so the first bitmap byte becomes 0x20.
std::vector<uint8_t> inlineMap(uint32_t rowLength, uint32_t start, const std::vector<uint32_t>& pages) {
  std::vector<uint8_t> row(rowLength, uint8_t(0));
  row[0] = kInlineMap;
  putU32(&row[1], start);
  for (uint32_t page : pages) {
    uint32_t bit = page - start;
    row[kInlineMapHeader + bit / 8] |= uint8_t(1u << (bit % 8));
  }
  return row;
}

uint32_t newBitmapPage(PageAllocator& allocator) {
  uint32_t n = allocator.allocate();
  std::vector<uint8_t>& page = allocator.page(n);
  page[0] = kPageUsageBitmap;
  page[1] = 0x01;
  return n;
}

void setBit(std::vector<uint8_t>& bitmapPage, uint32_t bit) {
  bitmapPage[kBitmapPageHeader + bit / 8] |= uint8_t(1u << (bit % 8));
}

// Slot k of the row points to the bitmap page for pages k * perPage onwards, and 0 means none yet,
// so ranges without pages cost nothing. With 32736 pages per bitmap, page 40000 is bit 7264 of
// slot 1.
std::vector<uint8_t> referenceMap(const Format& format, const std::vector<uint32_t>& pages, PageAllocator& allocator) {
  const uint32_t perPage = pagesPerBitmapPage(format.pageSize);
  std::vector<uint8_t> row(mapRowLength(format), uint8_t(0));
  row[0] = kReferenceMap;
  for (uint32_t page : pages) {
    uint32_t k = page / perPage;
    if (1 + 4 * (k + 1) > row.size()) throw std::length_error("usage map beyond the reach of a reference map");
    uint32_t bitmap = getU32(&row[1 + 4 * k]);
    if (bitmap == 0) {
      bitmap = newBitmapPage(allocator);
      putU32(&row[1 + 4 * k], bitmap);
    }
    setBit(allocator.page(bitmap), page % perPage);
  }
  return row;
}

// The global map as a reference map: bitmap pages cover the whole file, themselves
// included, and mark every page past its end free.
std::vector<uint8_t> globalReferenceMap(const Format& format, PageAllocator& allocator) {
  const uint32_t perPage = pagesPerBitmapPage(format.pageSize);
  // Bitmap pages lengthen the file they must cover. With 16352 pages per bitmap, a file of 16352
  // pages needs two, since one more page already passes the first one's reach.
  uint32_t count = 0;
  while (count * perPage < allocator.pageCount() + count) ++count;
  std::vector<uint8_t> row(mapRowLength(format), uint8_t(0));
  if (1 + 4 * count > row.size()) throw std::length_error("file beyond the reach of the global usage map");
  row[0] = kReferenceMap;
  std::vector<uint32_t> bitmaps;
  for (uint32_t k = 0; k < count; ++k) {
    bitmaps.push_back(newBitmapPage(allocator));
    putU32(&row[1 + 4 * k], bitmaps.back());
  }
  // The page count is read again after the allocations above, which keeps the bitmap pages
  // themselves marked as used.
  for (uint32_t page = allocator.pageCount(); page < count * perPage; ++page)
    setBit(allocator.page(bitmaps[page / perPage]), page % perPage);
  return row;
}

}  // namespace

uint32_t mapRowLength(const Format& format) { return format.version == Version::kJet3 ? 133 : 69; }

std::vector<uint8_t> encodeUsageMap(const Format& format, const std::vector<uint32_t>& pages, PageAllocator& allocator) {
  const uint32_t rowLength = mapRowLength(format);
  const uint32_t span = (rowLength - kInlineMapHeader) * 8;
  if (pages.empty()) return inlineMap(rowLength, 0, pages);
  // Rounding down to a multiple of 8 turns {13, 17, 63} into start 8. The width test looks only at
  // both ends, hence the need for ascending pages.
  uint32_t start = pages.front() & ~7u;
  if (pages.back() - start < span) return inlineMap(rowLength, start, pages);
  return referenceMap(format, pages, allocator);
}

void writeGlobalMapPage(const Format& format, PageAllocator& allocator) {
  const uint32_t standard = mapRowLength(format) - kInlineMapHeader;
  // Bitmap bytes that fit beside the second row, the map's own header and two 2-byte row-table
  // entries.
  const uint32_t room = format.pageSize - format.dataRowTable - 4 - mapRowLength(format) - kInlineMapHeader;
  uint32_t pageCount = allocator.pageCount();
  // One bit per page, rounded up to whole groups of four bytes: 801 pages take 104 bytes, and bits
  // 801 to 831 are then set as free.
  uint32_t bytes = std::max(standard, ((pageCount + 7) / 8 + 3) / 4 * 4);
  std::vector<uint8_t> global;
  if (bytes <= room) {
    global = inlineMap(kInlineMapHeader + bytes, 0, {});
    for (uint32_t page = pageCount; page < bytes * 8; ++page) global[kInlineMapHeader + page / 8] |= uint8_t(1u << (page % 8));
  } else {
    global = globalReferenceMap(format, allocator);
  }
  std::vector<uint8_t>& page = allocator.page(1);
  initDataPage(format, page, kGlobalMapOwner);
  appendRow(format, page, global);
  appendRow(format, page, inlineMap(mapRowLength(format), 0, {}));
}

}  // namespace jet
