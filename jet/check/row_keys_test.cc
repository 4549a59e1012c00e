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
    const RowKeys passed = RowKeys::read(db, t);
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

INSTANTIATE_TEST_SUITE_P(Fixtures, ScanRowKeysOfFixtures, ::testing::ValuesIn(testing::fixtureFiles()),
                         [](const auto& info) { return testing::fixtureTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ScanRowKeysOfFixtures);

}  // namespace
}  // namespace jet
