#include "jet/format/table_definition.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "jet/format/byte_cursor.h"
#include "jet/format/column_storage.h"
#include "jet/format/column_types.h"
#include "jet/format/index_key.h"
#include "jet/read/damage.h"
#include "jet/format/data_page.h"
#include "jet/read/page_source.h"
#include "jet/format/text_codec.h"
#include "jet/format/usage_map.h"

namespace jet {
namespace {

// Repairs of a column's storage that bring out one more: as many as one damaged
// field can hide behind another, and a bound on a definition no pass settles.
constexpr int kStoragePasses = 3;


std::string tableName(const std::string& name) { return "the table '" + name + "'"; }

// A definition's pages, first to last, and their bytes as one stream.
struct Chain {
  std::vector<uint32_t> pages;
  std::vector<uint8_t> stream;
};

// Follows the definition's links from its first page, to at most `most` pages (0:
// as far as they go). Throws kDamaged when the chain loops, leaves the file, or
// reaches a page of another kind (but for the first, `firstOfAnyKind`) or one
// `claimed` holds (another definition's).
Chain walkChain(const PageSource& pages, const Table& table, const PageSet& claimed, size_t most,
                bool firstOfAnyKind = false) {
  const Format& f = pages.format();
  Chain chain;
  std::set<uint32_t> seen;
  for (uint32_t n = table.tdefPage; n != 0 && (most == 0 || chain.pages.size() < most);) {
    if (!seen.insert(n).second) {
      throwDamaged(pages.path(), "the definition of " + tableName(table.name) + " loops back to " + pageName(n));
    }
    if (claimed.count(n)) {
      throwDamaged(pages.path(), "the definition of " + tableName(table.name) + " reaches " + pageName(n) +
                                     ", which belongs to another table's definition");
    }
    std::vector<uint8_t> page = pages.read(n, "the definition of " + tableName(table.name));
    if (page[0] != kPageTableDefinition && !(firstOfAnyKind && chain.pages.empty())) {
      throwDamaged(pages.path(), "the definition of " + tableName(table.name) + " continues on " + pageName(n) +
                                     ", which is of type " + std::to_string(page[0]));
    }
    chain.pages.push_back(n);
    size_t from = chain.stream.empty() ? 0 : f.tdefPageHeader;
    chain.stream.insert(chain.stream.end(), page.begin() + from, page.end());
    n = getU32(&page[f.tdefNext]);
  }
  return chain;
}

// The pages a definition stream of `length` bytes takes: the first page whole,
// every later one after its header.
size_t pagesFor(const Format& f, uint64_t length) {
  if (length <= f.pageSize) return 1;
  const uint64_t each = f.pageSize - f.tdefPageHeader;
  return size_t(1 + (length - f.pageSize + each - 1) / each);
}

// The names of a definition in the order they stand (the columns', then the
// indexes'), one of which a reading of a damaged definition may take at another
// length than its field gives.
struct NameReading {
  int taken = -1;        // the name read at `length`, or none
  uint32_t length = 0;
  int next = 0;          // the name read next
  size_t field = 0;      // where the taken name's length field stands
};

std::string readName(ByteCursor& in, const Format& f, uint16_t codePage, NameReading& names) {
  const size_t field = in.position();
  uint32_t length = f.nameLengthSize == 1 ? in.u8() : in.u16();
  if (names.next++ == names.taken) {
    length = names.length;
    names.field = field;
  }
  return decodeName(f.version, codePage, in.take(length), length);
}

void readColumns(ByteCursor& in, const Format& f, uint16_t codePage, uint16_t numCols, Table& table,
                 NameReading& names) {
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
  for (Column& c : stored) c.name = readName(in, f, codePage, names);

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

// The statistics stand before the column block in the stream, so the caller has already read them;
// their number decides how many descriptors are taken here.
void readRealIndexes(ByteCursor& in, const Format& f, const std::vector<std::vector<uint8_t>>& stats, Table& table) {
  for (const std::vector<uint8_t>& s : stats) {
    RealIndex index;
    index.statistics = s;
    index.statEntries = getU32(&s[0]);
    index.statUnique = getU32(&s[4]);
    const uint8_t* d = in.take(f.realIndexSize);
    index.descriptor.assign(d, d + f.realIndexSize);
    for (uint32_t k = 0; k < kIndexColumnSlots; ++k) {
      // A slot is three bytes: the u16 column number and a direction byte, where nonzero means
      // ascending. An empty slot is skipped rather than ending the list, so a used slot after it
      // still counts.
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

void readLogicalIndexes(ByteCursor& in, const Format& f, uint16_t codePage, uint32_t numIdx, Table& table,
                        NameReading& names) {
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
  for (LogicalIndex& index : table.logicalIndexes) index.name = readName(in, f, codePage, names);
}

// The list carries no count; the end marker is read in the place of a column number, so no column
// numbered 0xFFFF can appear in it.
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
                               LossList& losses, bool* read = nullptr, uint32_t* beyondEnd = nullptr) {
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

bool readTableMaps(const PageSource& pages, Table& table, LossList& losses) {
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

// A logical index names its real index by number. A number that names none (a
// damaged one) is taken for the one real index no other logical index names, when
// exactly one logical index is wrong and exactly one real index is left; else the
// definition cannot be read.
void repairRealIndexReference(const Format& f, const std::string& path, Table& table, LossList& losses) {
  std::vector<bool> named(table.realIndexes.size(), false);
  std::vector<size_t> wrong;
  for (size_t i = 0; i < table.logicalIndexes.size(); ++i) {
    const uint32_t real = table.logicalIndexes[i].realIndex;
    if (real < named.size()) named[real] = true;
    else wrong.push_back(i);
  }
  if (wrong.empty()) return;
  LogicalIndex& index = table.logicalIndexes[wrong.front()];
  const size_t left = size_t(std::count(named.begin(), named.end(), false));
  if (wrong.size() > 1 || left != 1) {
    throwDamaged(path, "in the definition of " + tableName(table.name) + ", the index '" + index.name +
                           "' refers to real index " + std::to_string(index.realIndex) + ", which does not exist");
  }
  const uint32_t real = uint32_t(std::find(named.begin(), named.end(), false) - named.begin());
  recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
             "the index '" + index.name + "' refers to real index " + std::to_string(index.realIndex) +
                 ", which does not exist; it is taken for real index " + std::to_string(real) +
                 ", the one no other index refers to");
  index.realIndex = real;
  putU32(&index.descriptor[f.logicalRealIndex], real);
  std::copy(index.descriptor.begin(), index.descriptor.end(),
            table.definition.begin() +
                ptrdiff_t(table.blocks.logicalIndexes + wrong.front() * f.logicalIndexSize));
}

// The long-value list names each MEMO and OLE column once, with its maps. An entry
// that names no such column (a damaged number) is taken for the one such column
// the list leaves out, when exactly one entry is wrong and exactly one column left
// out; else the list stays as it is.
void repairLongValueList(Table& table, LossList& losses) {
  std::set<uint16_t> listed;
  std::vector<size_t> wrong;
  for (size_t k = 0; k < table.longValueColumns.size(); ++k) {
    const uint16_t n = table.longValueColumns[k].column;
    const Column* c = table.columnByNumber(n);
    if (c == nullptr || !c->longValue() || !listed.insert(n).second) wrong.push_back(k);
  }
  std::vector<const Column*> left;
  for (const Column& c : table.columns)
    if (c.longValue() && !listed.count(c.number)) left.push_back(&c);
  if (wrong.size() != 1 || left.size() != 1) return;
  LongValueColumn& entry = table.longValueColumns[wrong.front()];
  recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
             "the long-value list names column " + std::to_string(entry.column) + ", which is no MEMO or OLE column; "
             "it is taken for column '" + left.front()->name + "', the one the list leaves out");
  entry.column = left.front()->number;
  putU16(&table.definition[table.blocks.longValues + wrong.front() * kLongValueListEntry], entry.column);
}

// The fields a reading of a damaged definition takes otherwise than they stand (of
// its header, or a name's length), and sets in the stream the copy writes.
struct FieldRepair {
  bool lengthFromBlocks = false;  // the length is where the blocks end, within the pages
  int count = -1;                 // one of kCountFields, set to `value`
  uint32_t value = 0;
  int name = -1;                  // one of the names (NameReading), read at `nameLength`
  uint32_t nameLength = 0;
};

struct CountField {
  const char* name;
  uint32_t Format::*at;
  size_t size;
};

const CountField kCountFields[] = {{"column count", &Format::tdefNumCols, 2},
                                   {"index count", &Format::tdefNumIdx, 4},
                                   {"real-index count", &Format::tdefNumRealIdx, 4}};

uint32_t countAt(const Format& f, const uint8_t* h, const CountField& c) {
  return c.size == 2 ? getU16(h + f.*c.at) : getU32(h + f.*c.at);
}

void readStream(const std::vector<uint8_t>& stream, const Format& f, uint16_t codePage, const std::string& path,
                const FieldRepair& repair, Table& table, LossList& losses) {
  const std::string what = "the definition of " + tableName(table.name);
  if (stream.size() < f.tdefBlocks) throwDamaged(path, what + " is shorter than its header");
  const uint8_t* h = stream.data();
  uint32_t length = repair.lengthFromBlocks ? uint32_t(stream.size()) : getU32(h + f.tdefLength);
  if (length < f.tdefBlocks || length > stream.size()) {
    throwDamaged(path, what + " claims " + std::to_string(length) + " bytes but its pages hold " +
                           std::to_string(stream.size()));
  }
  table.numRows = getU32(h + f.tdefNumRows);
  table.autoNumber = getU32(h + f.tdefAutoNumber);
  table.tableType = h[f.tdefTableType];
  table.maxCols = getU16(h + f.tdefMaxCols);
  table.numVar = getU16(h + f.tdefNumVar);
  uint32_t counts[3];
  for (int k = 0; k < 3; ++k) counts[k] = k == repair.count ? repair.value : countAt(f, h, kCountFields[k]);
  const uint16_t numCols = uint16_t(counts[0]);
  const uint32_t numIdx = counts[1], numRealIdx = counts[2];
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
  NameReading names{repair.name, repair.nameLength};
  readColumns(in, f, codePage, numCols, table, names);
  table.blocks.realIndexes = in.position();
  readRealIndexes(in, f, stats, table);
  table.blocks.logicalIndexes = in.position();
  readLogicalIndexes(in, f, codePage, numIdx, table, names);
  table.blocks.longValues = in.position();
  readLongValueColumns(in, table);
  table.definition.assign(stream.begin(), stream.begin() + in.position());
  if (repair.lengthFromBlocks) putU32(&table.definition[f.tdefLength], uint32_t(table.definition.size()));
  if (repair.count >= 0) {
    const CountField& c = kCountFields[repair.count];
    if (c.size == 2) putU16(&table.definition[f.*c.at], uint16_t(repair.value));
    else putU32(&table.definition[f.*c.at], repair.value);
  }
  if (repair.name >= 0 && names.next > repair.name) {
    if (f.nameLengthSize == 1) table.definition[names.field] = uint8_t(repair.nameLength);
    else putU16(&table.definition[names.field], uint16_t(repair.nameLength));
  }
  repairRealIndexReference(f, path, table, losses);
}

// Sets the count at `at` of the definition to `value`, recording why.
void repairCount(Table& table, uint32_t at, uint16_t& count, uint16_t value, const char* what,
                 LossList& losses) {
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
void repairRowCounts(const Format& f, const std::string& path, Table& table, LossList& losses) {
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

// A key column the table does not have, or one of a type no index can key (a
// damaged definition), keys nothing, and no entry of the copy could be made for
// it: the copy's index leaves it out. A unique index that loses one keys no
// column at all: its other columns alone may repeat between rows that the lost one
// told apart, and those rows would then be dropped as repeats.
void repairIndexColumns(const Format& f, Table& table, LossList& losses) {
  for (size_t i = 0; i < table.realIndexes.size(); ++i) {
    const RealIndex& index = table.realIndexes[i];
    std::vector<IndexColumn> kept;
    std::string lost;
    for (const IndexColumn& c : index.columns) {
      const Column* column = table.columnByNumber(c.column);
      if (column != nullptr && keyableType(column->type)) {
        kept.push_back(c);
        continue;
      }
      lost += lost.empty() ? "" : ", ";
      lost += column == nullptr ? "column " + std::to_string(c.column) + ", which the table does not have"
                                : "column '" + column->name + "', whose type (" + std::to_string(column->type) +
                                      ") no index can key";
    }
    if (lost.empty()) continue;
    std::string names;
    for (const LogicalIndex& l : table.logicalIndexes)
      if (l.realIndex == i) names += (names.empty() ? " '" : ", '") + l.name + "'";
    const bool unique = (index.flags & kIndexUnique) != 0;
    if (unique) kept.clear();
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, "index " + std::to_string(i),
               "the index" + names + " keys " + lost + "; " +
                   (unique ? "being unique, it keys no column in the copy, so that no row is taken for a repeat"
                           : "the copy's index leaves it out"));
    setRealIndexColumns(f, table, i, kept);
  }
}

// One reading of a definition: its pages, the table they describe and what the
// reading repaired.
struct Reading {
  Chain chain;
  Table table;
  LossList losses;
};

Reading readAs(const PageSource& pages, Chain chain, const Table& named, const FieldRepair& repair) {
  Reading r;
  r.chain = std::move(chain);
  r.table = named;
  readStream(r.chain.stream, pages.format(), pages.codePage(), pages.path(), repair, r.table, r.losses);
  r.table.tdefPages = r.chain.pages;
  return r;
}

// Whether a definition read with a header field taken otherwise than it stands
// describes a table as Access makes them: every real index named by a logical
// index and every logical index naming one; every MEMO and OLE column in the
// long-value list once, and nothing else in it; every name one of characters, not
// of the length bytes a misread takes into it. A count read wrong shifts the
// blocks after it, and their bytes then pass for other blocks only by these checks
// failing.
bool plausible(const Reading& r) {
  const Table& t = r.table;
  if (!r.losses.empty()) return false;  // a second repair: the reading is no longer one field off
  std::vector<bool> named(t.realIndexes.size(), false);
  for (const LogicalIndex& l : t.logicalIndexes) named[l.realIndex] = true;
  if (std::find(named.begin(), named.end(), false) != named.end()) return false;
  std::set<uint16_t> listed;
  for (const LongValueColumn& lv : t.longValueColumns) {
    const Column* c = t.columnByNumber(lv.column);
    if (c == nullptr || !c->longValue() || !listed.insert(lv.column).second) return false;
  }
  for (const Column& c : t.columns)
    if (c.longValue() && !listed.count(c.number)) return false;
  auto isName = [](const std::string& name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char ch) { return uint8_t(ch) < 0x20; });
  };
  for (const Column& c : t.columns)
    if (!isName(c.name)) return false;
  for (const LogicalIndex& l : t.logicalIndexes)
    if (!isName(l.name)) return false;
  return true;
}

// Counts beyond these are no table Access makes (255 columns, 32 indexes), so a
// search for a damaged count stops there.
constexpr uint32_t kMostCount = 255;
// Access names an object in at most 64 characters.
constexpr uint32_t kMostNameBytes = 64;

// A definition that cannot be read as it stands, read again taking one damaged
// field for what the rest of it says: its first page's kind, where its blocks read
// as a definition to the end its length gives; its link to a next page, where its
// length says it needs none (or fewer); its length, where its blocks end within the
// pages it links; one of its counts or one name's length, where exactly one value
// of one such field reads its blocks to the very end its length gives. Throws
// `failure` when none does.
Reading repairedReading(const PageSource& pages, const Table& named, const PageSet& claimed, const Error& failure) {
  const Format& f = pages.format();
  const std::string why = damageDetail(failure);
  auto record = [&](Reading& r, const std::string& what) {
    recordLoss(r.losses, CompactLoss::Kind::kStructureRebuilt, named.name, pageName(named.tdefPage),
               what + " (" + why + ")");
    return std::move(r);
  };
  auto attempt = [&](const std::function<Chain()>& chain, const FieldRepair& repair) -> std::optional<Reading> {
    try {
      return readAs(pages, chain(), named, repair);
    } catch (const Error& e) {
      if (e.number() != kDamaged) throw;
      return std::nullopt;
    }
  };
  const std::vector<uint8_t> first = pages.read(named.tdefPage, "the definition of " + tableName(named.name));
  const uint32_t length = getU32(&first[f.tdefLength]);
  const size_t needed = length >= f.tdefBlocks && length <= uint64_t(pages.pageCount()) * f.pageSize
                            ? pagesFor(f, length) : 0;
  auto neededChain = [&] { return walkChain(pages, named, claimed, needed); };
  // The catalog names the page as the table's definition, but its kind byte says
  // otherwise: it is one when it reads as one to the end its length gives.
  if (first[0] != kPageTableDefinition) {
    std::optional<Reading> r;
    if (needed != 0) r = attempt([&] { return walkChain(pages, named, claimed, needed, true); }, {});
    if (!r || r->table.definition.size() != length || !plausible(*r)) throw failure;
    r->table.definition[0] = kPageTableDefinition;
    return record(*r, "the definition's first page is marked as of type " + std::to_string(first[0]) +
                          "; its blocks read as a definition to the end its length gives");
  }
  if (needed != 0) {
    if (std::optional<Reading> r = attempt(neededChain, {})) {
      const std::vector<uint32_t>& taken = r->chain.pages;
      putU32(&r->table.definition[f.tdefNext], taken.size() > 1 ? taken[1] : 0);  // the link as it was
      return record(*r, "the definition's link to a next page is damaged; its " + std::to_string(length) +
                            " bytes are read from the " + std::to_string(needed) + " page(s) they take");
    }
  }
  if (std::optional<Reading> r = attempt([&] { return walkChain(pages, named, claimed, 0); }, {true})) {
    const size_t end = r->table.definition.size();
    if (pagesFor(f, end) == r->chain.pages.size() && plausible(*r)) {
      return record(*r, "the definition's length (" + std::to_string(length) + " bytes) is damaged; it is taken as the " +
                            std::to_string(end) + " bytes its blocks hold");
    }
  }
  if (needed == 0) throw failure;
  Chain chain;
  try {
    chain = neededChain();
  } catch (const Error& e) {
    if (e.number() != kDamaged) throw;
    throw failure;
  }
  std::optional<Reading> found;
  int candidates = 0;
  auto consider = [&](const FieldRepair& repair, const std::function<std::string(const Reading&)>& said) {
    std::optional<Reading> r = attempt([&] { return chain; }, repair);
    if (!r || r->table.definition.size() != length || !plausible(*r)) return;
    ++candidates;
    found = record(*r, said(*r));
  };
  for (int k = 0; k < 3 && candidates < 2; ++k) {
    const uint32_t stored = countAt(f, chain.stream.data(), kCountFields[k]);
    for (uint32_t v = 0; v <= kMostCount && candidates < 2; ++v) {
      if (v == stored) continue;
      consider({false, k, v}, [&](const Reading&) {
        return std::string("the definition's ") + kCountFields[k].name + " (" + std::to_string(stored) +
               ") is damaged; it is set to " + std::to_string(v) +
               ", the one count that reads its blocks to the end its length gives";
      });
    }
  }
  // A name's length field: every later block shifts with it.
  const uint32_t names = countAt(f, chain.stream.data(), kCountFields[0]) + countAt(f, chain.stream.data(), kCountFields[1]);
  const uint32_t step = f.nameLengthSize == 1 ? 1 : 2;  // Jet 4 names are UTF-16
  for (uint32_t k = 0; k < std::min(names, 2 * kMostCount) && candidates < 2; ++k) {
    for (uint32_t v = step; v <= kMostNameBytes * step && candidates < 2; v += step) {
      consider({false, -1, 0, int(k), v}, [&](const Reading& r) {
        const uint16_t columns = uint16_t(countAt(f, chain.stream.data(), kCountFields[0]));
        const std::string& name = k < columns ? r.table.columns[r.table.storedColumnOrder[k]].name
                                              : r.table.logicalIndexes[k - columns].name;
        return "the length of the definition's name '" + name + "' is damaged; it is read at " + std::to_string(v) +
               " bytes, the one length that reads its blocks to the end its length gives";
      });
    }
  }
  if (candidates != 1) throw failure;
  return std::move(*found);
}

}  // namespace

Table readTableDefinition(const PageSource& pages, uint32_t tdefPage, const std::string& name, ReadClaims& claims,
                          LossList& losses) {
  Table named;
  named.tdefPage = tdefPage;
  named.name = name;
  std::optional<Reading> read;
  try {
    read = readAs(pages, walkChain(pages, named, claims.definitionPages, 0), named, {});
  } catch (const Error& e) {
    if (e.number() != kDamaged) throw;
    read = repairedReading(pages, named, claims.definitionPages, e);
  }
  for (uint32_t n : read->chain.pages) claims.definitionPages.insert(n);
  losses.append(read->losses);
  Table table = std::move(read->table);
  restoreColumnTypes(pages.format(), table, losses);
  // A repair may bring out another that the damage hid (a column's number read
  // again tells its place), and the copy's definition must read back with none
  // left: the storage is repaired again until it needs nothing more.
  for (int pass = 0; pass < kStoragePasses; ++pass) {
    const uint64_t before = losses.size();
    separateColumnStorage(pages.format(), table, losses);
    if (losses.size() == before) break;
  }
  repairRowCounts(pages.format(), pages.path(), table, losses);
  repairLongValueList(table, losses);  // once the columns have the numbers the copy gives them
  restoreLongValueTypes(pages.format(), table, losses);
  restoreNumericScales(pages.format(), table, losses);
  repairIndexColumns(pages.format(), table, losses);
  return table;
}

Table readDefinitionStream(const PageSource& pages, uint32_t tdefPage, const std::string& name,
                           const std::vector<uint8_t>& stream, LossList& losses) {
  Table table;
  table.tdefPage = tdefPage;
  table.name = name;
  readStream(stream, pages.format(), pages.codePage(), pages.path(), {}, table, losses);
  table.tdefPages = {tdefPage};
  return table;
}

void putDefinitionPageStart(const Format& f, uint8_t* page) {
  page[0] = kPageTableDefinition;
  page[1] = 0x01;
  if (f.version == Version::kJet3) {
    page[2] = 'V';
    page[3] = 'C';
  }
}

uint8_t* descriptorInDefinition(const Format& f, Table& table, size_t stored) {
  return &table.definition[table.blocks.statistics + table.realIndexes.size() * f.indexStatSize +
                           stored * f.columnSize];
}

size_t storedPosition(const Table& table, const Column& column) {
  const size_t position = size_t(&column - table.columns.data());
  return size_t(std::find(table.storedColumnOrder.begin(), table.storedColumnOrder.end(), position) -
                table.storedColumnOrder.begin());
}

void setColumnType(const Format& f, Table& table, size_t stored, uint8_t type) {
  Column& c = table.columns[table.storedColumnOrder[stored]];
  c.type = type;
  for (uint8_t* d : {c.descriptor.data(), descriptorInDefinition(f, table, stored)}) d[f.columnType] = type;
}

// Unused slots are written as empty with direction 0, so nothing of a longer earlier key remains.
void setRealIndexColumns(const Format& f, Table& table, size_t i, const std::vector<IndexColumn>& columns) {
  RealIndex& index = table.realIndexes[i];
  for (uint32_t k = 0; k < kIndexColumnSlots; ++k) {
    uint8_t* slot = &index.descriptor[f.realIndexColumns + 3 * k];
    putU16(slot, k < columns.size() ? columns[k].column : kUnusedIndexSlot);
    slot[2] = k < columns.size() && columns[k].ascending ? 1 : 0;
  }
  // Real index descriptors have a fixed size and lie back to back, so number 2 starts two
  // descriptor sizes into its block. This relies on table.blocks and the definition still
  // matching.
  std::copy(index.descriptor.begin(), index.descriptor.end(),
            table.definition.begin() + ptrdiff_t(table.blocks.realIndexes + i * f.realIndexSize));
  index.columns = columns;
}

}  // namespace jet
