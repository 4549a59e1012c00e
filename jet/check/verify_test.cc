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

// The digest of a one-row table whose text column holds `bytes` (or NULL).
TableDigest digestOfOneRow(const std::vector<uint8_t>& bytes, bool null = false) {
  Table table;
  table.name = "T";
  table.tdefPage = 5;
  table.rowsOnPages = true;
  Column text;
  text.name = "Text";
  text.type = kTypeText;
  table.columns.push_back(text);
  Row row;
  row.values.resize(1);
  row.values[0].null = null;
  row.values[0].bytes = bytes;
  ScanDigests digests;
  digests.row(table, row);
  return *digests.of(table);
}

// The verification trusts a copy whose digests equal the source's: any one byte of
// a value changed, at any place and for every length a value's last word can take,
// must change the digest, and so must a value that turns NULL.
TEST(ScanDigests, ChangeWithAnyByteOfAValue) {
  for (size_t length = 1; length <= 17; ++length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(0x41 + i);
    const TableDigest original = digestOfOneRow(bytes);
    for (size_t at = 0; at < length; ++at) {
      std::vector<uint8_t> changed = bytes;
      changed[at] ^= 0x01;
      EXPECT_FALSE(digestOfOneRow(changed).sameRows(original)) << "length " << length << ", byte " << at;
    }
    EXPECT_FALSE(digestOfOneRow(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)).sameRows(original))
        << "length " << length << " shortened";
    EXPECT_FALSE(digestOfOneRow({}, true).sameRows(original)) << "length " << length << " made NULL";
  }
}

}  // namespace
}  // namespace jet
