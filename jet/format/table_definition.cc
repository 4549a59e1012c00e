#include "jet/format/table_definition.h"

#include <algorithm>
#include <set>

#include "jet/format/byte_cursor.h"
#include "jet/format/column_storage.h"
#include "jet/read/damage.h"
#include "jet/format/data_page.h"
#include "jet/read/page_source.h"
#include "jet/format/text_codec.h"
#include "jet/format/usage_map.h"

namespace jet {
namespace {

constexpr uint16_t kUnusedIndexSlot = 0xFFFF;

std::string tableName(const std::string& name) { return "the table '" + name + "'"; }

// Concatenates the definition chain; returns the stream and fills table.tdefPages.
std::vector<uint8_t> readChain(const PageSource& pages, Table& table, PageSet& definitionPages) {
  const Format& f = pages.format();
  std::vector<uint8_t> stream;
  std::set<uint32_t> seen;
  for (uint32_t n = table.tdefPage; n != 0;) {
    if (!seen.insert(n).second) {
      throwDamaged(pages.path(), "the definition of " + tableName(table.name) + " loops back to " + pageName(n));
    }
    if (!definitionPages.insert(n)) {
      throwDamaged(pages.path(), "the definition of " + tableName(table.name) + " reaches " + pageName(n) +
                                     ", which belongs to another table's definition");
    }
    std::vector<uint8_t> page = pages.read(n, "the definition of " + tableName(table.name));
    if (page[0] != kPageTableDefinition) {
      throwDamaged(pages.path(), "the definition of " + tableName(table.name) + " continues on " + pageName(n) +
                                     ", which is of type " + std::to_string(page[0]));
    }
    table.tdefPages.push_back(n);
    size_t from = stream.empty() ? 0 : f.tdefPageHeader;
    stream.insert(stream.end(), page.begin() + from, page.end());
    n = getU32(&page[f.tdefNext]);
  }
  return stream;
}

std::string readName(ByteCursor& in, const Format& f, uint16_t codePage) {
  uint32_t length = f.nameLengthSize == 1 ? in.u8() : in.u16();
  return decodeName(f.version, codePage, in.take(length), length);
}

void readColumns(ByteCursor& in, const Format& f, uint16_t codePage, uint16_t numCols, Table& table) {
  std::vector<Column> stored(numCols);
  for (Column& c : stored) {
    const uint8_t* d = in.take(f.columnSize);
    c.descriptor.assign(d, d + f.columnSize);
    c.type = d[f.columnType];
    c.number = getU16(d + f.columnNumber);
    c.varIndex = getU16(d + f.columnVarIndex);
    c.fixedOffset = getU16(d + f.columnFixedOffset);
    c.length = getU16(d + f.columnLength);
    c.flags = d[f.columnFlags];
    if (f.columnExtraFlags != 0) c.extraFlags = d[f.columnExtraFlags];
    if (c.type == kTypeNumeric) c.scale = d[f.columnMisc + 1];
  }
  for (Column& c : stored) c.name = readName(in, f, codePage);

  std::vector<size_t> order(numCols);
  for (size_t i = 0; i < numCols; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return stored[a].number < stored[b].number; });
  table.storedColumnOrder.assign(numCols, 0);
  for (size_t sorted = 0; sorted < numCols; ++sorted) {
    table.storedColumnOrder[order[sorted]] = sorted;
    table.columns.push_back(stored[order[sorted]]);
  }
}

void readRealIndexes(ByteCursor& in, const Format& f, const std::vector<std::vector<uint8_t>>& stats, Table& table) {
  for (const std::vector<uint8_t>& s : stats) {
    RealIndex index;
    index.statistics = s;
    index.statEntries = getU32(&s[0]);
    index.statUnique = getU32(&s[4]);
    const uint8_t* d = in.take(f.realIndexSize);
    index.descriptor.assign(d, d + f.realIndexSize);
    for (uint32_t k = 0; k < kIndexColumnSlots; ++k) {
      const uint8_t* slot = d + f.realIndexColumns + 3 * k;
      uint16_t column = getU16(slot);
      if (column == kUnusedIndexSlot) continue;
      index.columns.push_back(IndexColumn{column, slot[2] != 0});
    }
    index.usageMap = getRowPointer(d + f.realIndexUsageMap);
    index.rootPage = getU32(d + f.realIndexFirstPage);
    index.flags = d[f.realIndexFlags];
    table.realIndexes.push_back(std::move(index));
  }
}

void readLogicalIndexes(ByteCursor& in, const Format& f, uint16_t codePage, uint32_t numIdx, Table& table) {
  for (uint32_t i = 0; i < numIdx; ++i) {
    LogicalIndex index;
    const uint8_t* d = in.take(f.logicalIndexSize);
    index.descriptor.assign(d, d + f.logicalIndexSize);
    index.number = getU32(d + f.logicalNumber);
    index.realIndex = getU32(d + f.logicalRealIndex);
    index.relTableType = d[f.logicalRelTableType];
    index.relIndexNumber = int32_t(getU32(d + f.logicalRelIndexNumber));
    index.relTablePage = getU32(d + f.logicalRelTablePage);
    index.cascadeUpdates = d[f.logicalCascadeUpdates];
    index.cascadeDeletes = d[f.logicalCascadeDeletes];
    index.indexType = d[f.logicalIndexType];
    table.logicalIndexes.push_back(std::move(index));
  }
  for (LogicalIndex& index : table.logicalIndexes) index.name = readName(in, f, codePage);
}

void readLongValueColumns(ByteCursor& in, Table& table) {
  for (uint16_t column = in.u16(); column != kLongValueListEnd; column = in.u16()) {
    LongValueColumn lv;
    lv.column = column;
    lv.ownedMap = getRowPointer(in.take(4));
    lv.freeMap = getRowPointer(in.take(4));
    table.longValueColumns.push_back(lv);
  }
}

// Pages of the map `ref`, or none when the reference is empty (page 0); its bitmap
// pages are added to table.bitmapPages. A map that cannot be read lists nothing and
// is recorded as rebuilt: the copy writes every map anew from what it holds.
std::vector<uint32_t> mapPages(const PageSource& pages, RowPointer ref, const std::string& what, Table& table,
                               Losses& losses, bool* read = nullptr, uint32_t* beyondEnd = nullptr) {
  if (read) *read = true;
  if (ref.page == 0) return {};
  try {
    UsageMap map = readUsageMap(pages, ref, what);
    // Only the global map may mark pages past the end (as free); here they mean the
    // file lost its end: the pages that remain are still the table's.
    if (beyondEnd) *beyondEnd = map.pagesBeyondEnd;
    if (map.pagesBeyondEnd != 0) {
      recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, rowName(ref.page, ref.row),
                 what + " lists " + std::to_string(map.pagesBeyondEnd) + (map.pagesBeyondEnd == 1 ? " page" : " pages") +
                     " beyond the end of the file (" + std::to_string(pages.pageCount()) +
                     " pages); the map is rebuilt");
    }
    table.bitmapPages.insert(table.bitmapPages.end(), map.bitmapPages.begin(), map.bitmapPages.end());
    return map.pages;
  } catch (const Error& e) {
    if (e.number() != kDamaged) throw;
    if (read) *read = false;
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, rowName(ref.page, ref.row),
               damageDetail(e) + "; the map is rebuilt");
    return {};
  }
}

}  // namespace

bool readTableMaps(const PageSource& pages, Table& table, Losses& losses) {
  const std::string of = " of " + tableName(table.name);
  bool ownedRead = true;
  table.ownedPages = mapPages(pages, table.ownedMap, "the owned-pages map" + of, table, losses, &ownedRead,
                              &table.ownedPagesBeyondEnd);
  table.freeSpacePages = mapPages(pages, table.freeMap, "the free-space map" + of, table, losses);
  for (size_t i = 0; i < table.realIndexes.size(); ++i) {
    RealIndex& index = table.realIndexes[i];
    index.mapPages = mapPages(pages, index.usageMap, "the map of index " + std::to_string(i) + of, table, losses);
  }
  for (LongValueColumn& lv : table.longValueColumns) {
    const Column* c = table.columnByNumber(lv.column);
    std::string column = " of column '" + (c ? c->name : std::to_string(lv.column)) + "'" + of;
    lv.ownedPages = mapPages(pages, lv.ownedMap, "the long-value map" + column, table, losses);
    lv.freePages = mapPages(pages, lv.freeMap, "the long-value free-space map" + column, table, losses);
  }
  return ownedRead;
}

namespace {

void readStream(const std::vector<uint8_t>& stream, const Format& f, uint16_t codePage, const std::string& path,
                Table& table) {
  const std::string what = "the definition of " + tableName(table.name);
  if (stream.size() < f.tdefBlocks) throwDamaged(path, what + " is shorter than its header");
  const uint8_t* h = stream.data();
  uint32_t length = getU32(h + f.tdefLength);
  if (length < f.tdefBlocks || length > stream.size()) {
    throwDamaged(path, what + " claims " + std::to_string(length) + " bytes but its pages hold " +
                           std::to_string(stream.size()));
  }
  table.numRows = getU32(h + f.tdefNumRows);
  table.autoNumber = getU32(h + f.tdefAutoNumber);
  table.tableType = h[f.tdefTableType];
  table.maxCols = getU16(h + f.tdefMaxCols);
  table.numVar = getU16(h + f.tdefNumVar);
  uint16_t numCols = getU16(h + f.tdefNumCols);
  uint32_t numIdx = getU32(h + f.tdefNumIdx);
  uint32_t numRealIdx = getU32(h + f.tdefNumRealIdx);
  table.ownedMap = getRowPointer(h + f.tdefOwnedMap);
  table.freeMap = getRowPointer(h + f.tdefFreeMap);

  // Counts are checked against the stream before they drive any allocation.
  uint64_t room = length - f.tdefBlocks;
  if (uint64_t(numRealIdx) * (f.indexStatSize + f.realIndexSize) > room ||
      uint64_t(numIdx) * f.logicalIndexSize > room || uint64_t(numCols) * f.columnSize > room) {
    throwDamaged(path, what + " claims more columns or indexes than its " + std::to_string(length) + " bytes hold");
  }
  ByteCursor in(stream.data(), length, path, what);
  in.seek(f.tdefBlocks);
  table.blocks.statistics = in.position();
  std::vector<std::vector<uint8_t>> stats(numRealIdx);
  for (std::vector<uint8_t>& s : stats) {
    const uint8_t* p = in.take(f.indexStatSize);
    s.assign(p, p + f.indexStatSize);
  }
  readColumns(in, f, codePage, numCols, table);
  table.blocks.realIndexes = in.position();
  readRealIndexes(in, f, stats, table);
  table.blocks.logicalIndexes = in.position();
  readLogicalIndexes(in, f, codePage, numIdx, table);
  for (const LogicalIndex& index : table.logicalIndexes) {
    if (index.realIndex >= table.realIndexes.size()) {
      throwDamaged(path, "in " + what + ", the index '" + index.name + "' refers to real index " +
                             std::to_string(index.realIndex) + ", which does not exist");
    }
  }
  table.blocks.longValues = in.position();
  readLongValueColumns(in, table);
  table.definition.assign(stream.begin(), stream.begin() + in.position());
}

// Sets the count at `at` of the definition to `value`, recording why.
void repairCount(Table& table, uint32_t at, uint16_t& count, uint16_t value, const char* what,
                 Losses& losses) {
  recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
             std::string("the definition's ") + what + " (" + std::to_string(count) +
                 ") does not fit its columns or a page; it is set to " + std::to_string(value));
  count = value;
  putU16(&table.definition[at], value);
}

// Every row of the table carries maxCols null-mask bits and numVar + 1 offsets, so
// both counts must cover the columns the definition holds and leave a row that fits
// a page; a count corrupted upward would otherwise make every row huge. A count
// that does not is set to what the columns need.
void repairRowCounts(const Format& f, const std::string& path, Table& table, Losses& losses) {
  uint32_t columnsNeeded = 0, varNeeded = 0;  // a column numbered 0xFFFF needs 0x10000
  for (const Column& c : table.columns) {
    columnsNeeded = std::max<uint32_t>(columnsNeeded, uint32_t(c.number) + 1);
    if (!c.fixed()) varNeeded = std::max<uint32_t>(varNeeded, uint32_t(c.varIndex) + 1);
  }
  const uint64_t room = f.pageSize - f.dataRowTable - 2 - f.rowCountSize;
  // A row states both counts in rowCountSize bytes, one in Jet 3.
  const uint64_t countable = (uint64_t(1) << (8 * f.rowCountSize)) - 1;
  auto fits = [&](uint64_t maxCols, uint64_t numVar) {
    return maxCols <= countable && numVar <= countable &&
           (maxCols + 7) / 8 + uint64_t(f.rowCountSize) * (numVar + 2) <= room;
  };
  if (!fits(columnsNeeded, varNeeded)) {
    throwDamaged(path, "the definition of " + tableName(table.name) +
                           " has a column numbered or placed beyond what a row can hold");
  }
  if (table.maxCols < columnsNeeded || !fits(table.maxCols, 0)) {
    repairCount(table, f.tdefMaxCols, table.maxCols, uint16_t(columnsNeeded), "column count", losses);
  }
  if (table.numVar < varNeeded || !fits(table.maxCols, table.numVar)) {
    repairCount(table, f.tdefNumVar, table.numVar, uint16_t(varNeeded), "variable-column count", losses);
  }
}

// A key column the table does not have (a damaged definition) can key nothing, and
// no entry of the copy could be made for it: the copy's index leaves it out. A
// unique index that loses one keys no column at all: its other columns alone may
// repeat between rows that the lost one told apart, and those rows would then be
// dropped as repeats.
void repairIndexColumns(const Format& f, Table& table, Losses& losses) {
  for (size_t i = 0; i < table.realIndexes.size(); ++i) {
    const RealIndex& index = table.realIndexes[i];
    std::vector<IndexColumn> kept;
    std::string lost;
    for (const IndexColumn& c : index.columns) {
      if (table.columnByNumber(c.column) != nullptr) {
        kept.push_back(c);
      } else {
        lost += (lost.empty() ? "" : ", ") + std::to_string(c.column);
      }
    }
    if (lost.empty()) continue;
    std::string names;
    for (const LogicalIndex& l : table.logicalIndexes)
      if (l.realIndex == i) names += (names.empty() ? " '" : ", '") + l.name + "'";
    const bool unique = (index.flags & kIndexUnique) != 0;
    if (unique) kept.clear();
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, "index " + std::to_string(i),
               "the index" + names + " keys column " + lost +
                   ", which the table does not have; " +
                   (unique ? "being unique, it keys no column in the copy, so that no row is taken for a repeat"
                           : "the copy's index leaves it out"));
    setRealIndexColumns(f, table, i, kept);
  }
}

}  // namespace

Table readTableDefinition(const PageSource& pages, uint32_t tdefPage, const std::string& name, ReadClaims& claims,
                          Losses& losses) {
  Table table;
  table.tdefPage = tdefPage;
  table.name = name;
  std::vector<uint8_t> stream = readChain(pages, table, claims.definitionPages);
  readStream(stream, pages.format(), pages.codePage(), pages.path(), table);
  separateColumnStorage(pages.format(), table, losses);
  repairRowCounts(pages.format(), pages.path(), table, losses);
  repairIndexColumns(pages.format(), table, losses);
  return table;
}

void setRealIndexColumns(const Format& f, Table& table, size_t i, const std::vector<IndexColumn>& columns) {
  RealIndex& index = table.realIndexes[i];
  for (uint32_t k = 0; k < kIndexColumnSlots; ++k) {
    uint8_t* slot = &index.descriptor[f.realIndexColumns + 3 * k];
    putU16(slot, k < columns.size() ? columns[k].column : kUnusedIndexSlot);
    slot[2] = k < columns.size() && columns[k].ascending ? 1 : 0;
  }
  std::copy(index.descriptor.begin(), index.descriptor.end(),
            table.definition.begin() + ptrdiff_t(table.blocks.realIndexes + i * f.realIndexSize));
  index.columns = columns;
}

}  // namespace jet
