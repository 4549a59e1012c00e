// Row decoding on hand-built rows: the Jet 4 layout, and the Jet 3 jump table that
// lets one-byte offsets reach past 255, including the dummy jump entry Access
// writes when the row length alone calls for one.
#include "jet/read/row_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include <functional>

#include "jet/error.h"

namespace jet {
namespace {

Column column(uint8_t type, uint16_t number, uint16_t varIndex, uint8_t flags, uint16_t fixedOffset = 0,
              uint16_t length = 0) {
  Column c;
  c.type = type;
  c.number = number;
  c.varIndex = varIndex;
  c.flags = flags;
  c.fixedOffset = fixedOffset;
  c.length = length;
  c.name = "c" + std::to_string(number);
  return c;
}

Table twoTextColumns() {
  Table t;
  t.name = "T";
  t.maxCols = 2;
  t.numVar = 2;
  t.columns = {column(kTypeText, 0, 0, 0x02), column(kTypeText, 1, 1, 0x02)};
  return t;
}

// A Jet 3 row with no fixed columns and the two variable values, laid out as Access
// does: jump entry j = first offset entry at or beyond 256*(j+1), 0xFF if none.
std::vector<uint8_t> jet3Row(const std::string& a, const std::string& b) {
  std::vector<uint8_t> row{2};
  row.insert(row.end(), a.begin(), a.end());
  row.insert(row.end(), b.begin(), b.end());
  uint32_t offsets[3] = {1, uint32_t(1 + a.size()), uint32_t(1 + a.size() + b.size())};
  size_t length = row.size() + 3 + 1 + 1;  // offsets incl. eod, n, null mask
  size_t jumps = 0;
  while ((length + jumps - 1) / 256 > jumps) ++jumps;
  length += jumps;
  for (int i = 2; i >= 0; --i) row.push_back(uint8_t(offsets[i] & 0xFF));
  for (size_t j = jumps; j-- > 0;) {
    uint8_t entry = 0xFF;
    for (uint8_t i = 0; i < 3; ++i) {
      if (offsets[i] >= 256 * (j + 1)) {
        entry = i;
        break;
      }
    }
    row.push_back(entry);
  }
  row.push_back(2);     // n
  row.push_back(0x03);  // both present
  EXPECT_EQ(row.size(), length);
  return row;
}

TEST(RowReader, Jet3JumpTable) {
  struct Case {
    const char* name;
    std::string a, b;
  } cases[] = {
      {"short row", "abc", "de"},
      {"second value past 255", std::string(300, 'a'), "bbbbb"},
      {"dummy jump entry", std::string(200, 'a'), std::string(50, 'b')},
      {"two jumps", std::string(300, 'a'), std::string(260, 'b')},
  };
  Table t = twoTextColumns();
  for (const Case& c : cases) {
    std::vector<uint8_t> row = jet3Row(c.a, c.b);
    Row r = decodeRow(formatFor(Version::kJet3), t, row.data(), uint32_t(row.size()), "x.mdb", "row");
    EXPECT_EQ(std::string(r.values[0].bytes.begin(), r.values[0].bytes.end()), c.a) << c.name;
    EXPECT_EQ(std::string(r.values[1].bytes.begin(), r.values[1].bytes.end()), c.b) << c.name;
  }
}

// The row Access wrote for a Jet 4 table with deleted columns: numbers 0, 2, 3, 5
// remain; the data of the deleted ones is still stored.
const std::vector<uint8_t> kJet4DeletedColumnsRow = {
      0x06, 0x00, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,                           // count, fixed area
      0xFF, 0xFE, 'f', 'o', 'o',                                                  // var 0
      0xFF, 0xFE, 'f', 'o', 'o', '_', 'd', 'e', 'l', 'e', 't', 'e', 'd',          // var 1
      0xFF, 0xFE, 'f', 'o', 'o', '2',                                             // var 2
      0x26, 0x00, 0x20, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x03, 0x00, 0x3F};        // eod, offsets, n, mask

Table deletedColumnsTable() {
  Table t;
  t.name = "T";
  t.maxCols = 7;
  t.numVar = 3;
  t.columns = {column(kTypeLong, 0, 0, 0x03, 0, 4), column(kTypeLong, 2, 0, 0x03, 8, 4),
               column(kTypeText, 3, 0, 0x02), column(kTypeText, 5, 2, 0x02), column(kTypeBoolean, 6, 0, 0x03)};
  return t;
}

TEST(RowReader, Jet4RowWithDeletedColumns) {
  const std::vector<uint8_t>& row = kJet4DeletedColumnsRow;
  Table t = deletedColumnsTable();
  Row r = decodeRow(formatFor(Version::kJet4), t, row.data(), uint32_t(row.size()), "x.mdb", "row");
  EXPECT_EQ(r.columnCount, 6);
  EXPECT_EQ(r.values[0].bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(r.values[1].bytes, (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(r.values[2].bytes, (std::vector<uint8_t>{0xFF, 0xFE, 'f', 'o', 'o'}));
  EXPECT_EQ(r.values[3].bytes, (std::vector<uint8_t>{0xFF, 0xFE, 'f', 'o', 'o', '2'}));
  // Column 6 was added after the row was written: beyond its count, so false.
  EXPECT_FALSE(r.values[4].null);
  EXPECT_EQ(r.values[4].bytes, std::vector<uint8_t>{0});
}

TEST(RowReader, RefusesOffsetsOutsideTheRow) {
  std::vector<uint8_t> row = jet3Row("abc", "de");
  row[row.size() - 4] = 250;  // offset of value 1
  Table t = twoTextColumns();
  EXPECT_THROW(decodeRow(formatFor(Version::kJet3), t, row.data(), uint32_t(row.size()), "x.mdb", "row"), Error);
}

// Bytes that are no row of the table (a row offset pointing into another row, a
// torn page) are refused rather than decoded into values nobody stored.
TEST(RowReader, RefusesRowsThatDoNotFitTheirTable) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&, Table&)> change;
    const char* says;
  } cases[] = {
      {"more columns than the table ever had", [](auto&, Table& t) { t.maxCols = 5; }, "more than its table"},
      {"more variable columns than the table has", [](auto&, Table& t) { t.numVar = 2; }, "variable columns"},
      {"fixed column reaching into the variable data",
       [](auto&, Table& t) { t.columns[1].fixedOffset = 10; }, "fixed columns"},
      // A NULL fixed column keeps its room: a row too short for it is cut from another.
      {"NULL fixed column reaching into the variable data",
       [](std::vector<uint8_t>& row, Table& t) {
         row.back() = 0x3B;  // column 2 NULL
         t.columns[1].fixedOffset = 10;
       },
       "fixed columns"},
      {"text longer than its column", [](auto&, Table& t) { t.columns[3].length = 4; }, "at most 4"},
      {"variable data ending far before the offset table",
       [](std::vector<uint8_t>& row, Table&) { row.insert(row.begin() + 0x26, 12, uint8_t(0)); }, "bytes before"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> row = kJet4DeletedColumnsRow;
    Table t = deletedColumnsTable();
    c.change(row, t);
    try {
      decodeRow(formatFor(Version::kJet4), t, row.data(), uint32_t(row.size()), "x.mdb", "row");
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.description()).find(c.says), std::string::npos) << c.name << ": " << e.description();
    }
  }
}

// A number kept among the variable columns (some definitions flag them so) is read
// only when it has its type's size: any other size is no value of the type.
TEST(RowReader, VariableNumberTakesItsTypesSize) {
  const struct {
    uint8_t type;
    const char* bytes;
    bool decodes;
  } cases[] = {
      {kTypeLong, "abcd", true},   {kTypeLong, "abc", false},    {kTypeLong, "abcdefgh", false},
      {kTypeInteger, "ab", true},  {kTypeByte, "ab", false},     {kTypeDateTime, "abcdefgh", true},
      {kTypeText, "abc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bytes) + " as type " + std::to_string(c.type));
    Table t = twoTextColumns();
    t.columns[0].type = c.type;
    std::vector<uint8_t> row = jet3Row(c.bytes, "de");
    if (c.decodes) {
      Row decoded = decodeRow(formatFor(Version::kJet3), t, row.data(), uint32_t(row.size()), "x.mdb", "row");
      EXPECT_EQ(decoded.values[0].bytes, std::vector<uint8_t>(c.bytes, c.bytes + std::strlen(c.bytes)));
    } else {
      EXPECT_THROW(decodeRow(formatFor(Version::kJet3), t, row.data(), uint32_t(row.size()), "x.mdb", "row"), Error);
    }
  }
}

}  // namespace
}  // namespace jet
