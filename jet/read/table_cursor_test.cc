#include "jet/read/table_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/database.h"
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

}  // namespace
}  // namespace jet
