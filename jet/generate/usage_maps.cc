#include "jet/generate/usage_maps.h"

#include <algorithm>
#include <stdexcept>

#include "jet/format/coding.h"
#include "jet/write/data_page_builder.h"
#include "jet/format/usage_map.h"
#include "jet/write/usage_map_writer.h"

namespace jet {
namespace {

constexpr uint32_t kGlobalMapOwner = 1;

void setBit(uint8_t* bitmap, uint32_t bit) { bitmap[bit / 8] |= uint8_t(1u << (bit % 8)); }

std::vector<uint8_t> inlineRow(uint32_t length, uint32_t start, const std::vector<uint32_t>& pages) {
  std::vector<uint8_t> row(length, uint8_t(0));
  row[0] = kInlineMap;
  putU32(&row[1], start);
  for (uint32_t page : pages) setBit(&row[kInlineMapHeader], page - start);
  return row;
}

// Writes the bitmap pages for `set` (the pages whose bit is set, ascending) over
// `count` bitmap pages numbered `numbers`, and returns the reference row.
std::vector<uint8_t> referenceRow(PageFile& file, uint32_t length, const std::vector<uint32_t>& numbers,
                                  const std::vector<uint32_t>& set) {
  const Format& format = file.format();
  const uint32_t perPage = pagesPerBitmapPage(format.pageSize);
  if (1 + 4 * numbers.size() > length) throw std::length_error("usage map beyond the reach of a reference map");
  std::vector<uint8_t> row(length, uint8_t(0));
  row[0] = kReferenceMap;
  auto next = set.begin();
  for (size_t k = 0; k < numbers.size(); ++k) {
    if (numbers[k] == 0) continue;
    putU32(&row[1 + 4 * k], numbers[k]);
    std::vector<uint8_t> page(format.pageSize, uint8_t(0));
    page[0] = kPageUsageBitmap;
    page[1] = 0x01;
    for (; next != set.end() && *next < (k + 1) * perPage; ++next) setBit(&page[kBitmapPageHeader], *next % perPage);
    file.write(numbers[k], page);
  }
  return row;
}

}  // namespace

std::vector<uint8_t> generatedMapRow(PageFile& file, const std::vector<uint32_t>& pages) {
  const Format& format = file.format();
  const uint32_t length = mapRowLength(format);
  const uint32_t span = (length - kInlineMapHeader) * 8;
  if (pages.empty()) return inlineRow(length, 0, pages);
  uint32_t start = pages.front() & ~7u;
  if (pages.back() - start < span) return inlineRow(length, start, pages);
  const uint32_t perPage = pagesPerBitmapPage(format.pageSize);
  std::vector<uint32_t> numbers(pages.back() / perPage + 1, 0);
  for (uint32_t page : pages)
    if (numbers[page / perPage] == 0) numbers[page / perPage] = file.reserve();
  return referenceRow(file, length, numbers, pages);
}

std::vector<uint8_t> generatedGlobalMapPage(PageFile& file) {
  const Format& format = file.format();
  const uint32_t length = mapRowLength(format);
  const uint32_t standard = length - kInlineMapHeader;
  const uint32_t room = format.pageSize - format.dataRowTable - 4 - length - kInlineMapHeader;
  std::vector<uint32_t> free = file.freePages();
  std::vector<uint8_t> global;
  uint32_t bytes = std::max(standard, ((file.pageCount() + 7) / 8 + 3) / 4 * 4);
  if (bytes <= room) {
    for (uint32_t page = file.pageCount(); page < bytes * 8; ++page) free.push_back(page);
    global = inlineRow(kInlineMapHeader + bytes, 0, free);
  } else {
    const uint32_t perPage = pagesPerBitmapPage(format.pageSize);
    uint32_t count = 0;
    while (count * perPage < file.pageCount() + count) ++count;
    std::vector<uint32_t> numbers;
    for (uint32_t k = 0; k < count; ++k) numbers.push_back(file.reserve());
    for (uint32_t page = file.pageCount(); page < count * perPage; ++page) free.push_back(page);
    global = referenceRow(file, length, numbers, free);
  }
  std::vector<uint8_t> page(format.pageSize, uint8_t(0));
  initDataPage(format, page, kGlobalMapOwner);
  appendRow(format, page, global);
  appendRow(format, page, inlineRow(length, 0, {}));
  return page;
}

}  // namespace jet
