#include "jet/read/table_cursor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/generate/generator.h"
#include "jet/row_source.h"
#include "jet/test_files.h"

namespace jet {
namespace {

// Every row of a table with all its long values, then the same rows again with only
// those a pass names: each value is either the same as when all came, or its field,
// which gives the same length; the values named always come.
class CursorLongValues : public ::testing::TestWithParam<std::string> {};

std::vector<Row> allRows(RowSource& rows) {
  std::vector<Row> all;
  rows.rewind();
  while (const Row* row = rows.next()) all.push_back(*row);
  return all;
}

TEST_P(CursorLongValues, ANeedLeavesOtherValuesAsTheirFields) {
  const Database db = Database::open(GetParam());
  for (const Table& table : db.tables()) {
    std::vector<size_t> longColumns;
    for (size_t c = 0; c < table.columns.size(); ++c)
      if (table.columns[c].longValue()) longColumns.push_back(c);
    if (longColumns.empty()) continue;
    std::unique_ptr<RowSource> rows = db.rows(table);
    const std::vector<Row> all = allRows(*rows);
    std::vector<LongValueNeed> needs = {LongValueNeed::upToBytes(0), LongValueNeed::upToBytes(64)};
    for (size_t c : longColumns) needs.push_back(LongValueNeed::ofColumn(c));
    for (const LongValueNeed& need : needs) {
      rows->setLongValueNeed(need);
      const std::vector<Row> some = allRows(*rows);
      ASSERT_EQ(some.size(), all.size()) << table.name;
      for (size_t r = 0; r < all.size(); ++r) {
        for (size_t c : longColumns) {
          const Value& whole = all[r].values[c];
          const Value& got = some[r].values[c];
          SCOPED_TRACE(table.name + " row " + std::to_string(r) + " column " + table.columns[c].name);
          EXPECT_FALSE(whole.longField);
          EXPECT_EQ(got.null, whole.null);
          if (whole.null) continue;
          EXPECT_EQ(longValueSize(got), whole.bytes.size());
          const bool named = need.column == c || whole.bytes.size() <= need.upTo;
          if (named) {
            EXPECT_FALSE(got.longField);
          }
          if (!got.longField) {
            EXPECT_EQ(got.bytes, whole.bytes);
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CursorLongValues, ::testing::ValuesIn(testing::fixtureFiles()),
                         [](const auto& info) { return testing::fixtureTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CursorLongValues);

// The scan in parts, as two readers share it out: the parts in order, each read by
// a cursor of its own over a page layer of its own, give the rows of the whole
// scan, each once and in order. OrderLines spans several parts.
TEST(CursorParts, ThePartsInOrderGiveTheScan) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pellorin-parts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "used.mdb").string();
  generateDatabase(path, GenerateOptions{Version::kJet4, 60000, 35, 4});
  const Database db = Database::open(path);
  bool severalParts = false;
  for (const Table& table : db.tables()) {
    SCOPED_TRACE(table.name);
    std::unique_ptr<RowSource> rows = db.rows(table);
    const std::vector<Row> whole = allRows(*rows);
    std::vector<Row> parted;
    const size_t parts = rows->scanParts();
    severalParts = severalParts || parts > 2;
    std::unique_ptr<RowSource> other = rows->sibling();
    ASSERT_NE(other, nullptr);
    for (size_t k = 0; k < parts; ++k) {
      RowSource& reader = k % 2 == 0 ? *rows : *other;
      reader.scanPart(k);
      Row row;
      while (reader.nextInto(row)) parted.push_back(row);
    }
    ASSERT_EQ(parted.size(), whole.size());
    for (size_t r = 0; r < whole.size(); ++r) {
      ASSERT_TRUE(parted[r].id == whole[r].id) << "row " << r;
      ASSERT_EQ(parted[r].values.size(), whole[r].values.size());
      for (size_t c = 0; c < whole[r].values.size(); ++c)
        ASSERT_EQ(parted[r].values[c].bytes, whole[r].values[c].bytes) << "row " << r << " column " << c;
    }
  }
  EXPECT_TRUE(severalParts) << "no table spans several parts";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace jet
