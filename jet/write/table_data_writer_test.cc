// A table of a few thousand rows written by writeTableData reads back through the
// reader's row and long-value decoders: rows in primary-key order, every value equal,
// long values of every kind (NULL, inline, one LVAL row, chains over several pages)
// resolved to their data, data pages owned by the table, LVAL pages by the column,
// and more LVAL pages than one inline usage map can describe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jet/format/data_page.h"
#include "jet/write/data_page_builder.h"
#include "jet/write/long_value_writer.h"
#include "jet/read/long_value_reader.h"
#include "jet/read/page_source.h"
#include "jet/read/row_reader.h"
#include "jet/row_source.h"
#include "jet/write/table_data_writer.h"
#include "jet/test_files.h"
#include "jet/format/usage_map.h"
#include "jet/write/usage_map_writer.h"

namespace jet {
namespace {

constexpr uint32_t kTdefPage = 2;
constexpr int kRows = 6000;

Column column(uint8_t type, uint16_t number, uint8_t flags, uint16_t fixedOffset, uint16_t length,
              uint16_t varIndex, const char* name) {
  Column c;
  c.type = type;
  c.number = number;
  c.flags = flags;
  c.fixedOffset = fixedOffset;
  c.length = length;
  c.varIndex = varIndex;
  c.name = name;
  return c;
}

// Id (primary key), Name, Notes (MEMO), Done (Yes/No).
Table sampleTable() {
  Table t;
  t.name = "Orders";
  t.maxCols = 4;
  t.numVar = 2;
  t.columns = {column(kTypeLong, 0, 0x03, 0, 4, 0, "Id"), column(kTypeText, 1, 0x02, 0, 100, 0, "Name"),
               column(kTypeMemo, 2, 0x02, 0, 0, 1, "Notes"), column(kTypeBoolean, 3, 0x03, 0, 0, 0, "Done")};
  RealIndex primary;
  primary.columns = {IndexColumn{0, true}};
  primary.flags = kIndexUnique | kIndexRequired;
  t.realIndexes = {primary};
  LogicalIndex key;
  key.indexType = 1;
  key.name = "PrimaryKey";
  t.logicalIndexes = {key};
  LongValueColumn notes;
  notes.column = 2;
  t.longValueColumns = {notes};
  return t;
}

// Notes of row i: NULL, inline, one LVAL row, or a chain over several pages.
Value notesOf(int i) {
  if (i % 7 == 0) return Value{};
  size_t length = i % 3 == 0 ? 10 : i % 50 == 2 ? 10000 : i % 3 == 1 ? 1000 : 120;
  std::vector<uint8_t> data(length);
  for (size_t k = 0; k < length; ++k) data[k] = uint8_t(i * 31 + k);
  return Value{false, data};
}

// Rows stored in descending Id order, so that the primary key must reorder them.
std::vector<Row> sampleRows(const Table& table) {
  std::vector<Row> rows;
  for (int i = kRows; i-- > 0;) {
    Row row;
    row.id = RowPointer{uint32_t(100 + i / 100), uint8_t(i % 100)};
    row.columnCount = table.maxCols;
    Value id{false, std::vector<uint8_t>(4)};
    putU32(id.bytes.data(), uint32_t(i));
    std::string name = "order " + std::to_string(i);
    row.values = {id, Value{false, std::vector<uint8_t>(name.begin(), name.end())}, notesOf(i),
                  Value{false, {uint8_t(i % 2)}}};
    rows.push_back(row);
  }
  return rows;
}

std::vector<uint8_t> storedRow(const Format& f, const PageAllocator& allocator, RowPointer at) {
  const std::vector<uint8_t>& page = allocator.page(at.page);
  uint32_t start = getU16(&page[f.dataRowTable + 2 * at.row]) & kRowOffsetMask;
  uint32_t end = at.row == 0 ? f.pageSize : getU16(&page[f.dataRowTable + 2 * (at.row - 1)]) & kRowOffsetMask;
  return std::vector<uint8_t>(page.begin() + start, page.begin() + end);
}

PageSource sourceOf(const PageAllocator& allocator, const DatabaseHeader& header) {
  return PageSource(testing::memoryFile(allocator), header);
}

DatabaseHeader headerOf(const Format& format) {
  DatabaseHeader header;
  header.version = format.version;
  header.pageSize = format.pageSize;
  header.sortOrder = 0x0409;
  return header;
}

class TableDataRoundTrip : public ::testing::TestWithParam<Version> {};

TEST_P(TableDataRoundTrip, RowsReadBackInKeyOrderWithTheirLongValues) {
  const Format& format = formatFor(GetParam());
  const DatabaseHeader header = headerOf(format);
  Table table = sampleTable();
  std::vector<Row> rows = sampleRows(table);
  PageAllocator allocator(format.pageSize);
  for (uint32_t n = 0; n <= kTdefPage; ++n) allocator.allocate();

  table.heldRows = rows;
  TableRows source(table);
  std::vector<RowPointer> rowIds;
  TableData data = writeTableData(format, header, table, source, kTdefPage, allocator, SortSpace{"unused.mdb", 1 << 20},
                                  [&](const Row&, RowPointer at) { rowIds.push_back(at); });

  PageSource pages = sourceOf(allocator, header);
  ASSERT_EQ(rowIds.size(), size_t(kRows));
  EXPECT_EQ(data.rowCount, uint32_t(kRows));
  SlotSet used;  // the reader refuses an LVAL row shared by two values
  for (int i = 0; i < kRows; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    std::vector<uint8_t> stored = storedRow(format, allocator, rowIds[i]);
    Row back = decodeRow(format, table, stored.data(), uint32_t(stored.size()), "memory.mdb", "row");
    ASSERT_EQ(getU32(back.values[0].bytes.data()), uint32_t(i)) << "not in primary-key order";
    const Row& original = rows[kRows - 1 - i];
    EXPECT_EQ(back.values[1].bytes, original.values[1].bytes);
    EXPECT_EQ(back.values[3].bytes, original.values[3].bytes);
    ASSERT_EQ(back.values[2].null, original.values[2].null);
    if (!original.values[2].null) {
      EXPECT_EQ(readLongValue(pages, back.values[2].bytes, "notes", used).data, original.values[2].bytes);
      // The rows are short: a value short enough to stay inside its row stays there.
      const bool inlined = (getU32(back.values[2].bytes.data()) & kLongValueInline) != 0;
      EXPECT_EQ(inlined, original.values[2].bytes.size() <= kInlineLongValueLimit);
    }
  }
  for (uint32_t page : data.dataPages) EXPECT_EQ(getU32(&allocator.page(page)[format.dataOwner]), kTdefPage);
  for (uint32_t page : data.longValuePages[0])
    EXPECT_EQ(getU32(&allocator.page(page)[format.dataOwner]), kLvalOwner);
  std::vector<uint8_t> map = encodeUsageMap(format, data.longValuePages[0], allocator);
  ASSERT_EQ(map[0], 1) << "the LVAL pages should need a reference map";
  PageSource withBitmaps = sourceOf(allocator, header);
  EXPECT_EQ(decodeUsageMap(withBitmaps, map.data(), uint32_t(map.size()), "LV map").pages, data.longValuePages[0]);
}

// A budget of a kilobyte spills the key order beside the target; the pages come out
// the same as when everything stays in memory.
TEST_P(TableDataRoundTrip, SpilledOrderGivesTheSamePages) {
  const Format& format = formatFor(GetParam());
  const DatabaseHeader header = headerOf(format);
  Table table = sampleTable();
  table.heldRows = sampleRows(table);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pellorin-table-data-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto write = [&](size_t budget, TableData& data) {
    PageAllocator allocator(format.pageSize);
    for (uint32_t n = 0; n <= kTdefPage; ++n) allocator.allocate();
    TableRows source(table);
    data = writeTableData(format, header, table, source, kTdefPage, allocator,
                          SortSpace{(folder / "target.mdb").string(), budget});
    std::vector<std::vector<uint8_t>> images;
    for (uint32_t n = 0; n < allocator.pageCount(); ++n) images.push_back(allocator.page(n));
    return images;
  };
  TableData roomy, tight;
  std::vector<std::vector<uint8_t>> inMemory = write(1 << 20, roomy);
  std::vector<std::vector<uint8_t>> spilled = write(1024, tight);
  EXPECT_EQ(roomy.sortRuns, 0u);
  EXPECT_GT(tight.sortRuns, 10u);
  EXPECT_TRUE(spilled == inMemory) << "spilling changed the pages";
  EXPECT_EQ(tight.dataPages, roomy.dataPages);
  EXPECT_EQ(tight.longValuePages, roomy.longValuePages);
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a scratch file was left";
  std::filesystem::remove_all(folder);
}

// Rows that come in key order (the scan at opening found so), and the rows of a
// table without a key, are written as they come, in one pass, also where the
// long-value list names no MEMO column (a damaged definition, whose values must then
// stay inline). The pages equal those of the path that sorts the rows by key.
TEST_P(TableDataRoundTrip, RowsInScanOrderGiveThePagesOfTheSortingPath) {
  const Format& format = formatFor(GetParam());
  const DatabaseHeader header = headerOf(format);
  auto write = [&](const Table& table, const std::vector<Row>& rows) {
    PageAllocator allocator(format.pageSize);
    for (uint32_t n = 0; n <= kTdefPage; ++n) allocator.allocate();
    Table holder = table;  // the rows come from pages, not from the table's own held rows
    holder.heldRows = rows;
    TableRows source(holder);
    writeTableData(format, header, table, source, kTdefPage, allocator, SortSpace{"unused.mdb", 1 << 20});
    std::vector<std::vector<uint8_t>> images;
    for (uint32_t n = 0; n < allocator.pageCount(); ++n) images.push_back(allocator.page(n));
    return images;
  };
  struct Case {
    const char* name;
    bool keyed;   // else the table has no primary key
    bool listed;  // else the long-value list names no column
  };
  const Case cases[] = {
      {"rows in key order", true, true},
      {"no key", false, true},
      {"rows in key order, no long-value list", true, false},
      {"no key, no long-value list", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table sorting = sampleTable();
    std::vector<Row> rows = sampleRows(sorting);
    std::reverse(rows.begin(), rows.end());  // ascending ids
    if (!c.listed) {
      sorting.longValueColumns.clear();
      for (size_t i = 0; i < rows.size(); ++i) rows[i].values[2] = i % 5 == 0 ? Value{} : Value{false, {1, 2, 3}};
    }
    Table asScanned = sorting;
    if (c.keyed) {
      asScanned.rowsInKeyOrder = true;
    } else {
      asScanned.logicalIndexes.clear();
    }
    EXPECT_TRUE(write(asScanned, rows) == write(sorting, rows)) << "the pages differ";
  }
}

// Rows as a source over the file's pages gives them: a long value the pass did not
// ask for comes as its field, to be read through longValue() when it is wanted.
class FieldRows final : public RowSource {
 public:
  explicit FieldRows(const Table& table) : table_(table), rows_(table) {
    for (const Row& row : table.heldRows) whole_[row.id] = &row;
  }
  void setLongValueNeed(const LongValueNeed& need) override { need_ = need; }
  void rewind() override { rows_.rewind(); }
  const Row* next() override {
    const Row* row = rows_.next();
    return row ? &asFields(*row) : nullptr;
  }
  const Row& fetch(RowPointer id, uint32_t position) override { return asFields(rows_.fetch(id, position)); }
  void longValueInto(const Row& row, size_t column, std::vector<uint8_t>& value) override {
    EXPECT_TRUE(row.values[column].longField);
    ++valuesRead;
    value = whole_.at(row.id)->values[column].bytes;
  }

  uint64_t valuesRead = 0;

 private:
  const Row& asFields(const Row& row) {
    row_ = row;
    for (size_t c = 0; c < table_.columns.size(); ++c) {
      Value& v = row_.values[c];
      if (!table_.columns[c].longValue() || v.null || c == need_.column || v.bytes.size() <= need_.upTo) continue;
      std::vector<uint8_t> field(kLongValueFieldSize, 0);
      putU32(field.data(), uint32_t(v.bytes.size()));  // a chain somewhere on the pages
      v.bytes = field;
      v.longField = true;
    }
    return row_;
  }

  const Table& table_;
  TableRows rows_;
  LongValueNeed need_;
  std::map<RowPointer, const Row*> whole_;
  Row row_;
};

// Values longer than can stay inline come from the source one at a time, each once,
// as their row is written: the copy stores the values, not the fields they came as.
TEST_P(TableDataRoundTrip, LongValuesThatComeAsFieldsAreReadOnceEachAsTheirRowIsWritten) {
  const Format& format = formatFor(GetParam());
  const DatabaseHeader header = headerOf(format);
  Table table = sampleTable();
  table.heldRows = sampleRows(table);
  PageAllocator allocator(format.pageSize);
  for (uint32_t n = 0; n <= kTdefPage; ++n) allocator.allocate();
  FieldRows source(table);
  std::map<RowPointer, RowPointer> stored;  // source slot -> copy
  writeTableData(format, header, table, source, kTdefPage, allocator, SortSpace{"unused.mdb", 1 << 20},
                 [&](const Row& row, RowPointer at) { stored[row.id] = at; });
  uint64_t outOfLine = 0;
  PageSource pages = sourceOf(allocator, header);
  SlotSet used;
  for (const Row& original : table.heldRows) {
    const Value& notes = original.values[2];
    if (!notes.null && notes.bytes.size() > kInlineLongValueLimit) ++outOfLine;
    std::vector<uint8_t> bytes = storedRow(format, allocator, stored.at(original.id));
    Row back = decodeRow(format, table, bytes.data(), uint32_t(bytes.size()), "memory.mdb", "row");
    ASSERT_EQ(back.values[2].null, notes.null);
    if (!notes.null) {
      ASSERT_EQ(readLongValue(pages, back.values[2].bytes, "notes", used).data, notes.bytes);
    }
  }
  EXPECT_GT(outOfLine, 0u);
  EXPECT_EQ(source.valuesRead, outOfLine);
}

INSTANTIATE_TEST_SUITE_P(Versions, TableDataRoundTrip, ::testing::Values(Version::kJet3, Version::kJet4),
                         [](const auto& info) { return std::string(info.param == Version::kJet3 ? "Jet3" : "Jet4"); });

}  // namespace
}  // namespace jet
