#include "jet/check/row_keys.h"

#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/file.h"
#include "jet/test_files.h"

namespace jet {
namespace {

// The row keys the scan at opening takes stand for a pass of their own: the same
// pointers and the same flags, row by row and index by index.
class ScanRowKeysOfFixtures : public ::testing::TestWithParam<std::string> {};

TEST_P(ScanRowKeysOfFixtures, EqualTheKeysOfAPassOverTheRows) {
  ScanRowKeys scanned;
  const Database db = Database::open(FileEnv::system().openForReading(GetParam()), std::string(),
                                     Database::kReadSortBudget, nullptr, Progress::Stage::kReading, &scanned);
  size_t fromScan = 0;
  for (const Table& t : db.tables()) {
    SCOPED_TRACE(t.name);
    const RowKeys* taken = scanned.of(t);
    if (taken == nullptr) continue;
    ++fromScan;
    const RowKeys passed = RowKeys::read(t, *db.rows(t));
    ASSERT_EQ(taken->slots(), passed.slots());
    ASSERT_EQ(taken->rows(), passed.rows());
    for (size_t s = 0; s < passed.slots(); ++s) {
      EXPECT_TRUE(taken->idAt(s) == passed.idAt(s)) << "slot " << s;
      EXPECT_EQ(taken->positionOf(s), passed.positionOf(s)) << "slot " << s;
    }
    for (size_t i = 0; i < t.realIndexes.size(); ++i)
      for (size_t r = 0; r < passed.rows(); ++r) EXPECT_EQ(taken->flags(i, r), passed.flags(i, r)) << i << " " << r;
  }
  bool indexedRows = false;
  for (const Table& t : db.tables()) indexedRows = indexedRows || (!t.realIndexes.empty() && t.rowCount() > 0);
  if (indexedRows) {
    EXPECT_GT(fromScan, 0u) << "no row keys came from the scan";
  }
}

// A row is found by its pointer whether its table's pages lie together (a copy's
// do) or far apart, and whether the rows came in pointer order or not; a pointer
// of no row, on a page with rows or between them, is found nowhere.
TEST(RowKeys, FindRowsByPointer) {
  Table t;
  t.realIndexes.resize(1);
  struct Case {
    const char* name;
    std::vector<RowPointer> rows;  // in the order read
  };
  const Case cases[] = {
      {"pages together", {{10, 0}, {10, 1}, {10, 7}, {11, 0}, {13, 2}}},
      {"pages far apart", {{3, 0}, {3, 4}, {5000, 1}, {900000, 0}}},
      {"out of pointer order", {{12, 3}, {10, 0}, {900000, 2}, {11, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table held = t;
    for (RowPointer at : c.rows) {
      Row row;
      row.id = at;
      held.heldRows.push_back(row);
    }
    TableRows rows(held);
    const RowKeys keys = RowKeys::read(t, rows);
    ASSERT_EQ(keys.slots(), c.rows.size());
    for (size_t k = 0; k < c.rows.size(); ++k) {
      const RowPointer at = c.rows[k];
      const size_t slot = keys.slotFor(at);
      ASSERT_NE(slot, RowKeys::npos) << at.page << " " << int(at.row);
      EXPECT_TRUE(keys.idAt(slot) == at);
      EXPECT_EQ(keys.positionOf(slot), k);
    }
    for (RowPointer at : {RowPointer{10, 2}, RowPointer{12, 0}, RowPointer{2, 0}, RowPointer{900001, 0},
                          RowPointer{4000, 0}})
      EXPECT_EQ(keys.slotFor(at), RowKeys::npos) << at.page << " " << int(at.row);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScanRowKeysOfFixtures, ::testing::ValuesIn(testing::fixtureFiles()),
                         [](const auto& info) { return testing::fixtureTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ScanRowKeysOfFixtures);

}  // namespace
}  // namespace jet
