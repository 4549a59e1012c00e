// Row extents on a hand-built data page shaped like Access's: a deleted row whose
// bytes were reclaimed shares its start with the row before it and is empty.
#include "jet/format/data_page.h"

#include <gtest/gtest.h>

#include "jet/format/coding.h"
#include "jet/error.h"

namespace jet {
namespace {

std::vector<uint8_t> dataPage(const Format& f, const std::vector<uint16_t>& entries) {
  std::vector<uint8_t> page(f.pageSize, 0);
  page[0] = kPageData;
  page[1] = 1;
  putU16(&page[f.dataRowCount], uint16_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) putU16(&page[f.dataRowTable + 2 * i], entries[i]);
  return page;
}

TEST(DataPage, RowsEndWhereThePreviousSlotStarts) {
  const Format& f = formatFor(Version::kJet4);
  std::vector<RowSlot> slots = dataPageRows(f, dataPage(f, {0xFF1, 0xCFF1, 0xFE2, 0x4FD0}), 31, "x.mdb");
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots[0].length(), 15u);
  EXPECT_TRUE(slots[1].deleted());
  EXPECT_EQ(slots[1].length(), 0u);
  EXPECT_EQ(slots[2].start, 0xFE2u);
  EXPECT_EQ(slots[2].end, 0xFF1u);
  EXPECT_TRUE(slots[3].lookup());
  EXPECT_EQ(slots[3].end, 0xFE2u);
}

// One slot alone comes out as the whole page's slots give it, on pages of both
// layouts: rows in slot order, out of order, sharing a start, and past the count.
TEST(DataPage, OneSlotIsTheSlotOfAllSlots) {
  const struct {
    Version version;
    std::vector<uint16_t> entries;
  } cases[] = {
      {Version::kJet4, {0xFF1, 0xCFF1, 0xFE2, 0x4FD0}},
      {Version::kJet4, {0xF00, 0xFF0, 0xE00, 0xF00, 0x8F80}},
      {Version::kJet3, {0x7F0, 0x7E0, 0x7F0, 0x4700}},
      {Version::kJet3, {}},
  };
  for (const auto& c : cases) {
    const Format& f = formatFor(c.version);
    const std::vector<uint8_t> page = dataPage(f, c.entries);
    const std::vector<RowSlot> all = dataPageRows(f, page, 9, "x.mdb");
    for (uint32_t i = 0; i <= all.size(); ++i) {
      RowSlot one;
      const bool found = dataPageSlot(f, page.data(), 9, i, "x.mdb", one);
      ASSERT_EQ(found, i < all.size()) << "slot " << i;
      if (!found) continue;
      EXPECT_EQ(one.entry, all[i].entry) << "slot " << i;
      EXPECT_EQ(one.start, all[i].start) << "slot " << i;
      EXPECT_EQ(one.end, all[i].end) << "slot " << i;
    }
  }
  const Format& f = formatFor(Version::kJet3);
  RowSlot ignored;
  EXPECT_THROW(dataPageSlot(f, dataPage(f, {0x7F0, 0x900}).data(), 5, 0, "x.mdb", ignored), Error);
}

TEST(DataPage, RefusesRowsOutsideThePage) {
  const Format& f = formatFor(Version::kJet3);
  EXPECT_THROW(dataPageRows(f, dataPage(f, {0x7F0, 0x900}), 5, "x.mdb"), Error);  // beyond 2048
  EXPECT_THROW(dataPageRows(f, dataPage(f, {0x004}), 5, "x.mdb"), Error);         // inside the header
}

// The free-space field is the gap between the row-offset table and the lowest row;
// a row-offset table that a partial write replaced no longer leaves that gap.
TEST(DataPage, FreeSpaceAgreesOnlyWithTheRowsItCounts) {
  struct Case {
    const char* name;
    Version version;
    std::vector<uint16_t> entries;
    uint16_t freeSpace;
    bool agrees;
  } cases[] = {
      {"rows down to 0xFE2", Version::kJet4, {0xFF1, 0xCFF1, 0xFE2}, uint16_t(0xFE2 - 0x0E - 6), true},
      {"no rows", Version::kJet3, {}, uint16_t(2048 - 0x0A), true},
      {"one more byte free than the rows leave", Version::kJet4, {0xFF1, 0xFE2}, uint16_t(0xFE2 - 0x0E - 4 + 1), false},
      {"a row moved up: the lowest bytes belong to no slot", Version::kJet3, {0x7F0, 0x7F8}, uint16_t(0x7E0 - 0x0A - 4),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Format& f = formatFor(c.version);
    std::vector<uint8_t> page = dataPage(f, c.entries);
    putU16(&page[f.dataFreeSpace], c.freeSpace);
    EXPECT_EQ(freeSpaceAgrees(f, page, dataPageRows(f, page, 5, "x.mdb")), c.agrees);
  }
}

}  // namespace
}  // namespace jet
