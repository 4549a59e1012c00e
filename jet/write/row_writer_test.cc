// Rows written by writeRow read back, value for value, through the reader's row
// decoder, in both versions. The cases aim at the Jet 3 jump table: variable data
// past 256 and 512 bytes, a fixed area that alone passes 256, an end of data at
// exactly 256; and at column numbering with the gaps deleted columns leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/error.h"
#include "jet/read/row_reader.h"
#include "jet/write/row_writer.h"

namespace jet {
namespace {

// `offset` counts from the start of the fixed area, after the row's column count, so the first
// column has 0. RefusesAFixedValueOfAnotherLength looks for the name made here.
Column fixedColumn(uint8_t type, uint16_t number, uint16_t offset, uint16_t length) {
  Column c;
  c.type = type;
  c.number = number;
  c.fixedOffset = offset;
  c.length = length;
  c.flags = kColumnFixed | 0x02;
  c.name = "f" + std::to_string(number);
  return c;
}

// `varIndex` is the slot in the variable-offset table, given apart from `number` because gaps make
// them differ: in DeletedColumnGaps column 5 uses slot 2.
Column varColumn(uint8_t type, uint16_t number, uint16_t varIndex) {
  Column c;
  c.type = type;
  c.number = number;
  c.varIndex = varIndex;
  c.flags = 0x02;
  c.name = "v" + std::to_string(number);
  return c;
}

Value bytes(size_t n, uint8_t fill) { return Value{false, std::vector<uint8_t>(n, fill)}; }
Value null() { return Value{}; }
// False is a present zero byte, not a null.
Value boolean(bool b) { return Value{false, {uint8_t(b)}}; }

struct RowCase {
  const char* name;
  uint16_t maxCols, numVar;
  std::vector<Column> columns;  // by number
  std::vector<Value> values;
};

// In Jet 3 one count byte comes first, so the data ends at 1 + 4 + 251 = 256 in EndOfDataAt256 and
// at 1 + 4 + 600 = 605 in VariableDataPast512, while FixedAreaPast256 starts its variable data at
// 1 + 300 = 301. DeletedColumnGaps leaves out columns 1 and 4, variable slot 1 and fixed bytes 4
// to 7. The list is built on the first call, so it is ready whenever gtest asks for the
// parameters.
const std::vector<RowCase>& rowCases() {
  static const std::vector<RowCase> cases = {
      {"Short", 4, 2,
       {fixedColumn(kTypeLong, 0, 0, 4), fixedColumn(kTypeBoolean, 1, 0, 0),
        varColumn(kTypeText, 2, 0), varColumn(kTypeText, 3, 1)},
       {bytes(4, 7), boolean(true), bytes(6, 'a'), null()}},
      {"VariableDataPast512", 4, 3,
       {fixedColumn(kTypeLong, 0, 0, 4), varColumn(kTypeBinary, 1, 0), varColumn(kTypeBinary, 2, 1),
        varColumn(kTypeBinary, 3, 2)},
       {bytes(4, 1), bytes(200, 2), bytes(200, 3), bytes(200, 4)}},
      {"FixedAreaPast256", 2, 1,
       {fixedColumn(kTypeText, 0, 0, 300), varColumn(kTypeText, 1, 0)},
       {bytes(300, 'x'), bytes(10, 'y')}},
      {"EndOfDataAt256", 2, 1,
       {fixedColumn(kTypeLong, 0, 0, 4), varColumn(kTypeBinary, 1, 0)},
       {bytes(4, 9), bytes(256 - 4 - 1, 5)}},
      {"DeletedColumnGaps", 6, 3,
       {fixedColumn(kTypeLong, 0, 0, 4), fixedColumn(kTypeLong, 2, 8, 4), varColumn(kTypeText, 3, 0),
        varColumn(kTypeText, 5, 2)},
       {bytes(4, 1), null(), bytes(3, 'f'), bytes(250, 'g')}},
      {"NoVariableColumns", 3, 0,
       {fixedColumn(kTypeLong, 0, 0, 4), fixedColumn(kTypeBoolean, 1, 0, 0), fixedColumn(kTypeDouble, 2, 4, 8)},
       {bytes(4, 3), boolean(false), bytes(8, 0x40)}},
  };
  return cases;
}

struct VersionedCase {
  Version version;
  // Position in rowCases(), which gives both the row to write and the test's name.
  size_t index;
};

class RowRoundTrip : public ::testing::TestWithParam<VersionedCase> {};

TEST_P(RowRoundTrip, DecodesToTheWrittenValues) {
  const Format& format = formatFor(GetParam().version);
  const RowCase& c = rowCases()[GetParam().index];
  Table table;
  table.name = c.name;
  table.maxCols = c.maxCols;
  table.numVar = c.numVar;
  table.columns = c.columns;
  std::vector<uint8_t> row = writeRow(format, table, c.values);
  Row decoded = decodeRow(format, table, row.data(), uint32_t(row.size()), "test.mdb", "the row");
  // Fatal on a mismatch, since the loop below indexes both lists.
  ASSERT_EQ(decoded.values.size(), c.values.size());
  // Deleted columns count too: DeletedColumnGaps describes four columns but stores 6.
  EXPECT_EQ(decoded.columnCount, c.maxCols);
  for (size_t i = 0; i < c.values.size(); ++i) {
    SCOPED_TRACE(table.columns[i].name);
    const bool isBoolean = table.columns[i].type == kTypeBoolean;
    // A boolean is either true or false once stored, so it must come back as present.
    EXPECT_EQ(decoded.values[i].null, isBoolean ? false : c.values[i].null);
    if (!c.values[i].null) {
      EXPECT_EQ(decoded.values[i].bytes, c.values[i].bytes);
    }
  }
}

// A fixed value of another length than its column's would be stored as another
// value: cut, or padded with zeros. The writer refuses it instead.
TEST(RowWriter, RefusesAFixedValueOfAnotherLength) {
  Table table;
  table.name = "T";
  table.maxCols = 2;
  table.numVar = 1;
  table.columns = {fixedColumn(kTypeLong, 0, 0, 4), varColumn(kTypeText, 1, 0)};
  // Empty, too short and too long for the 4-byte column. The empty value is still marked as
  // present, so it is not a NULL.
  for (size_t length : {0, 2, 8}) {
    SCOPED_TRACE(length);
    try {
      writeRow(formatFor(Version::kJet4), table, {bytes(length, 1), bytes(3, 'a')});
      // Reached only if writeRow returned. It is not fatal, so the remaining lengths still run.
      ADD_FAILURE() << "written";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kDamaged);
      EXPECT_NE(std::string(e.description()).find("column \"f0\" of table \"T\""), std::string::npos) << e.description();
    }
  }
}

std::vector<VersionedCase> allCases() {
  std::vector<VersionedCase> out;
  for (Version v : {Version::kJet3, Version::kJet4})
    for (size_t i = 0; i < rowCases().size(); ++i) out.push_back({v, i});
  return out;
}

// gtest needs unique names of letters, digits and underscores, so the names in rowCases() hold no
// spaces.
INSTANTIATE_TEST_SUITE_P(Rows, RowRoundTrip, ::testing::ValuesIn(allCases()), [](const auto& info) {
  return std::string(info.param.version == Version::kJet3 ? "Jet3_" : "Jet4_") + rowCases()[info.param.index].name;
});

}  // namespace
}  // namespace jet
