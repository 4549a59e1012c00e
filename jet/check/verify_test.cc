#include "jet/check/verify.h"

#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/file.h"
#include "jet/test_files.h"

namespace jet {
namespace {

// The digests the scan at opening takes stand for a pass of their own: the same
// figures, table by table.
class ScanDigestsOfFixtures : public ::testing::TestWithParam<std::string> {};

TEST_P(ScanDigestsOfFixtures, EqualTheDigestsOfAPassOverTheRows) {
  ScanDigests scanned;
  const Database db = Database::open(FileEnv::system().openForReading(GetParam()), std::string(),
                                     Database::kReadSortBudget, nullptr, Progress::Stage::kReading, &scanned);
  const std::vector<TableDigest> taken = digestTables(db, &scanned);
  const std::vector<TableDigest> passed = digestTables(db);
  ASSERT_EQ(taken.size(), passed.size());
  size_t fromScan = 0;
  for (size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i].name, passed[i].name);
    EXPECT_TRUE(taken[i].sameRows(passed[i])) << taken[i].name;
    if (scanned.of(db.tables()[i])) ++fromScan;
  }
  bool userRows = false;
  for (const Table& t : db.tables()) userRows = userRows || (t.rowsOnPages && t.rowCount() > 0);
  if (userRows) {
    EXPECT_GT(fromScan, 0u) << "no digest came from the scan";
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScanDigestsOfFixtures, ::testing::ValuesIn(testing::fixtureFiles()),
                         [](const auto& info) { return testing::fixtureTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ScanDigestsOfFixtures);

}  // namespace
}  // namespace jet
