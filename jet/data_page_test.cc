// Row extents on a hand-built data page shaped like Access's: a deleted row whose
// bytes were reclaimed shares its start with the row before it and is empty.
#include "jet/data_page.h"

#include <gtest/gtest.h>

#include "jet/coding.h"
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

TEST(DataPage, RefusesRowsOutsideThePage) {
  const Format& f = formatFor(Version::kJet3);
  EXPECT_THROW(dataPageRows(f, dataPage(f, {0x7F0, 0x900}), 5, "x.mdb"), Error);  // beyond 2048
  EXPECT_THROW(dataPageRows(f, dataPage(f, {0x004}), 5, "x.mdb"), Error);         // inside the header
}

}  // namespace
}  // namespace jet
