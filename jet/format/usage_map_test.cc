// Usage maps on hand-built pages: inline bitmaps, reference maps through bitmap
// pages, and the slots of a reference map that lie wholly beyond the file, which
// an altered Access file fills with garbage.
#include "jet/format/usage_map.h"

#include <gtest/gtest.h>

#include "jet/format/data_page.h"
#include "jet/error.h"
#include "jet/read/page_source.h"
#include "jet/test_files.h"

namespace jet {
namespace {

using Bytes = std::vector<uint8_t>;

// A Jet 4 file of `pages` pages; page 1 holds `mapRow` as row 0 and page 2 is a
// bitmap page (type 0x05) whose bitmap marks pages 3 and 5.
PageSource mapFile(const Bytes& mapRow, uint32_t pages = 8) {
  const Format& f = formatFor(Version::kJet4);
  Bytes file(size_t(pages) * f.pageSize, 0);
  uint8_t* p1 = file.data() + f.pageSize;
  p1[0] = kPageData;
  putU16(p1 + f.dataRowCount, 1);
  uint32_t start = f.pageSize - uint32_t(mapRow.size());
  std::copy(mapRow.begin(), mapRow.end(), p1 + start);
  putU16(p1 + f.dataRowTable, uint16_t(start));
  uint8_t* p2 = file.data() + 2 * f.pageSize;
  p2[0] = kPageUsageBitmap;
  p2[4] = 0x28;  // pages 3 and 5
  DatabaseHeader header;
  header.version = Version::kJet4;
  return PageSource(testing::memoryFile(file), header);
}

Bytes referenceMap(std::vector<uint32_t> bitmapPages) {
  Bytes row{1};
  for (uint32_t n : bitmapPages) {
    row.resize(row.size() + 4);
    putU32(&row[row.size() - 4], n);
  }
  return row;
}

TEST(UsageMap, InlineMapFromItsStartPage) {
  Bytes row{0, 8, 0, 0, 0, 0x81, 0x00, 0x01};  // start page 8: pages 8, 15 and 24
  UsageMap map = readUsageMap(mapFile(row, 20), RowPointer{1, 0}, "the map");
  EXPECT_EQ(map.pages, (std::vector<uint32_t>{8, 15}));
  EXPECT_EQ(map.pagesBeyondEnd, 1u);
  EXPECT_EQ(map.span, 32u);
}

TEST(UsageMap, ReferenceMapThroughBitmapPages) {
  // Slot 1 covers pages from 32736 on, far beyond this file: its garbage pointer
  // is no failure.
  UsageMap map = readUsageMap(mapFile(referenceMap({2, 0xFFFFFF80})), RowPointer{1, 0}, "the map");
  EXPECT_EQ(map.pages, (std::vector<uint32_t>{3, 5}));
  EXPECT_EQ(map.bitmapPages, std::vector<uint32_t>{2});
}

TEST(UsageMap, RefusesBadReferences) {
  struct Case {
    const char* name;
    Bytes row;
    const char* says;
  } cases[] = {
      {"bitmap page beyond the file", referenceMap({100}), "beyond the end of the file"},
      {"bitmap page of another type", referenceMap({1}), "as a bitmap page"},
      {"unknown map type", Bytes{7, 0, 0, 0, 0}, "unknown type"},
      {"inline map without its header", Bytes{0, 1}, "shorter than its header"},
  };
  for (const Case& c : cases) {
    try {
      readUsageMap(mapFile(c.row), RowPointer{1, 0}, "the map");
      ADD_FAILURE() << c.name << ": read";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kDamaged) << c.name;
      EXPECT_NE(std::string(e.description()).find(c.says), std::string::npos) << c.name << ": " << e.description();
    }
  }
}

}  // namespace
}  // namespace jet
