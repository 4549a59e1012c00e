#include "jet/check/row_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/file.h"
#include "jet/test_files.h"

namespace jet {
namespace {

// The key cover the scan at opening takes stands for a pass of its own, and sums up
// the rows a pass gives in pointer order.
class ScanRowKeysOfFixtures : public ::testing::TestWithParam<std::string> {};

// A file name in the temporary folder: the scratch files of these small budgets go there.
std::string scratchBeside() { return (std::filesystem::temp_directory_path() / "pellorin-row-keys.mdb").string(); }

struct KeyRow {
  RowPointer id;
  std::vector<bool> nullKeys;
};

std::vector<KeyRow> rowsOf(const RowKeys& keys, size_t indexes) {
  std::vector<KeyRow> rows;
  RowKeys::Reader reader(keys);
  while (reader.next()) {
    rows.push_back(KeyRow{reader.id(), {}});
    for (size_t i = 0; i < indexes; ++i) rows.back().nullKeys.push_back(reader.nullKey(i));
  }
  return rows;
}

TEST_P(ScanRowKeysOfFixtures, EqualTheKeysOfAPassOverTheRows) {
  ScanRowKeys scanned;
  const Database db = Database::open(FileEnv::system().openForReading(GetParam()), std::string(),
                                     Database::kReadSortBudget, nullptr, Progress::Stage::kReading, &scanned);
  size_t fromScan = 0;
  for (const Table& t : db.tables()) {
    SCOPED_TRACE(t.name);
    const KeyCover* taken = scanned.of(t);
    if (taken == nullptr) continue;
    ++fromScan;
    const KeyCover passed = KeyCover::read(t, *db.rows(t));
    EXPECT_EQ(taken->rows, passed.rows);
    EXPECT_EQ(taken->sums, passed.sums);
    const std::vector<KeyRow> rows =
        rowsOf(RowKeys::read(t, *db.rows(t), SortSpace{scratchBeside(), 1 << 10}), t.realIndexes.size());
    ASSERT_EQ(rows.size(), t.rowCount());
    for (size_t i = 0; i < t.realIndexes.size(); ++i) {
      uint64_t covered = 0, sum = 0;
      for (const KeyRow& r : rows) {
        if ((t.realIndexes[i].flags & kIndexIgnoreNulls) && r.nullKeys[i]) continue;
        ++covered;
        sum += pointerMix(r.id);
      }
      EXPECT_EQ(covered, passed.rows[i]) << "index " << i;
      EXPECT_EQ(sum, passed.sums[i]) << "index " << i;
    }
  }
  bool indexedRows = false;
  for (const Table& t : db.tables()) indexedRows = indexedRows || (!t.realIndexes.empty() && t.rowCount() > 0);
  if (indexedRows) {
    EXPECT_GT(fromScan, 0u) << "no row keys came from the scan";
  }
}

// Rows come back in pointer order, each pointer once, whatever the order they were
// read in and however little memory the sort and the records had: of two rows read
// with one pointer (a repaired source) the last read stands for it.
TEST(RowKeys, ComeInPointerOrderEachOnce) {
  const std::string beside = scratchBeside();
  Table t;
  Column c;
  c.number = 0;
  c.type = kTypeLong;
  t.columns = {c};
  t.realIndexes.resize(1);
  t.realIndexes[0].columns = {IndexColumn{0, true}};
  struct Case {
    const char* name;
    std::vector<std::pair<RowPointer, bool>> read;  // pointer, whether the key is NULL
    std::vector<std::pair<RowPointer, bool>> expected;
  };
  const Case cases[] = {
      {"in pointer order", {{{10, 0}, false}, {{10, 1}, true}, {{900000, 0}, false}},
       {{{10, 0}, false}, {{10, 1}, true}, {{900000, 0}, false}}},
      {"out of pointer order", {{{12, 3}, true}, {{10, 0}, false}, {{900000, 2}, false}, {{11, 1}, true}},
       {{{10, 0}, false}, {{11, 1}, true}, {{12, 3}, true}, {{900000, 2}, false}}},
      {"one pointer twice", {{{20, 1}, true}, {{20, 0}, false}, {{20, 1}, false}},
       {{{20, 0}, false}, {{20, 1}, false}}},
      {"no rows", {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Table held = t;
    for (const auto& [at, null] : k.read) {
      Row row;
      row.id = at;
      row.values = {null ? Value{} : Value{false, {1, 0, 0, 0}}};
      held.heldRows.push_back(row);
    }
    for (size_t budget : {size_t(1) << 20, size_t(16)}) {
      TableRows rows(held);
      const std::vector<KeyRow> got = rowsOf(RowKeys::read(t, rows, SortSpace{beside, budget}), 1);
      ASSERT_EQ(got.size(), k.expected.size()) << "budget " << budget;
      for (size_t r = 0; r < got.size(); ++r) {
        EXPECT_TRUE(got[r].id == k.expected[r].first) << "row " << r << ", budget " << budget;
        EXPECT_EQ(got[r].nullKeys.front(), k.expected[r].second) << "row " << r << ", budget " << budget;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScanRowKeysOfFixtures, ::testing::ValuesIn(testing::fixtureFiles()),
                         [](const auto& info) { return testing::fixtureTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ScanRowKeysOfFixtures);

}  // namespace
}  // namespace jet
