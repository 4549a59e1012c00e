// Usage maps the writer encodes read back, through the reader's decoder, as the same
// page sets: inline maps, reference maps with bitmap pages for sets too wide for one
// inline bitmap, and the global map of page 1 (inline, and as a reference map for a
// file larger than an inline global map covers).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jet/write/data_page_builder.h"
#include "jet/write/page_allocator.h"
#include "jet/read/page_source.h"
#include "jet/test_files.h"
#include "jet/format/usage_map.h"
#include "jet/write/usage_map_writer.h"

namespace jet {
namespace {

PageSource sourceOf(Version version, const PageAllocator& allocator) {
  DatabaseHeader header;
  header.version = version;
  header.pageSize = formatFor(version).pageSize;
  return PageSource(testing::memoryFile(allocator), header);
}

std::vector<uint32_t> pageRange(uint32_t from, uint32_t to, uint32_t step) {
  std::vector<uint32_t> pages;
  for (uint32_t p = from; p < to; p += step) pages.push_back(p);
  return pages;
}

struct MapCase {
  const char* name;
  uint32_t filePages;
  std::vector<uint32_t> pages;
  uint8_t expectedType;
};

const std::vector<MapCase>& mapCases() {
  static const std::vector<MapCase> cases = {
      {"Empty", 8, {}, 0},
      {"OneRun", 64, pageRange(40, 50, 1), 0},
      {"StartNotAligned", 64, {13, 17, 63}, 0},
      {"WiderThanAnInlineBitmap", 1200, {3, 600, 1199}, 1},
  };
  return cases;
}

class UsageMapRoundTrip : public ::testing::TestWithParam<std::tuple<Version, size_t>> {};

TEST_P(UsageMapRoundTrip, DecodesToTheSamePages) {
  const Version version = std::get<0>(GetParam());
  const Format& format = formatFor(version);
  const MapCase& c = mapCases()[std::get<1>(GetParam())];
  PageAllocator allocator(format.pageSize);
  while (allocator.pageCount() < c.filePages) allocator.allocate();
  std::vector<uint8_t> row = encodeUsageMap(format, c.pages, allocator);
  EXPECT_EQ(row.size(), mapRowLength(format));
  EXPECT_EQ(row[0], c.expectedType);
  UsageMap map = decodeUsageMap(sourceOf(version, allocator), row.data(), uint32_t(row.size()), "the map");
  EXPECT_EQ(map.pages, c.pages);
  EXPECT_EQ(map.pagesBeyondEnd, 0u);
}

INSTANTIATE_TEST_SUITE_P(Maps, UsageMapRoundTrip,
                         ::testing::Combine(::testing::Values(Version::kJet3, Version::kJet4),
                                            ::testing::Range(size_t(0), size_t(4))),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Version::kJet3 ? "Jet3_" : "Jet4_") +
                                  mapCases()[std::get<1>(info.param)].name;
                         });

// The global map lists free pages: a copy has none inside the file, and every page the
// bitmap covers beyond the end is marked free.
struct GlobalCase {
  const char* name;
  Version version;
  uint32_t filePages;
  uint8_t expectedType;
};

class GlobalMap : public ::testing::TestWithParam<GlobalCase> {};

TEST_P(GlobalMap, NoFreePageInsideTheFile) {
  const GlobalCase& c = GetParam();
  const Format& format = formatFor(c.version);
  PageAllocator allocator(format.pageSize);
  while (allocator.pageCount() < c.filePages) allocator.allocate();
  writeGlobalMapPage(format, allocator);
  const std::vector<uint8_t>& page1 = allocator.page(1);
  ASSERT_EQ(getU16(&page1[format.dataRowCount]), 2);
  uint32_t start = getU16(&page1[format.dataRowTable]) & kRowOffsetMask;
  uint32_t length = format.pageSize - start;
  EXPECT_EQ(page1[start], c.expectedType);
  PageSource pages = sourceOf(c.version, allocator);
  UsageMap map = decodeUsageMap(pages, &page1[start], length, "the global map");
  EXPECT_TRUE(map.pages.empty());
  EXPECT_GE(map.span, allocator.pageCount());
  // A reference map covers whole bitmap pages only; pages past its last one are
  // not in the map.
  const uint32_t perBitmap = (format.pageSize - 4) * 8;
  const uint32_t covered = c.expectedType == 0 ? map.span : (allocator.pageCount() + perBitmap - 1) / perBitmap * perBitmap;
  EXPECT_EQ(map.pagesBeyondEnd, covered - allocator.pageCount());
  EXPECT_EQ(dataPageFree(format, page1), format.pageSize - format.dataRowTable - 4 - length - mapRowLength(format));
}

INSTANTIATE_TEST_SUITE_P(Files, GlobalMap,
                         ::testing::Values(GlobalCase{"Jet3Small", Version::kJet3, 40, 0},
                                           GlobalCase{"Jet4Small", Version::kJet4, 40, 0},
                                           GlobalCase{"Jet4Beyond512Pages", Version::kJet4, 800, 0},
                                           GlobalCase{"Jet3TooLargeForInline", Version::kJet3, 16000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jet
