#include "jet/read/table_scan.h"

#include <algorithm>
#include <stdexcept>

#include "jet/read/damage.h"
#include "jet/format/data_page.h"
#include "jet/format/index_key.h"
#include "jet/read/index_reader.h"
#include "jet/read/long_value_reader.h"
#include "jet/read/page_census.h"
#include "jet/write/index_entries.h"
#include "jet/read/page_source.h"
#include "jet/read/row_reader.h"

namespace jet {
namespace {

constexpr auto kRowDropped = CompactLoss::Kind::kRowDropped;

// A row's stored bytes: on the page being scanned, or on the page a lookup led to.
struct StoredRow {
  const std::vector<uint8_t>* page = nullptr;
  std::vector<uint8_t> moved;  // the page a lookup led to, when it did
  RowSlot slot;
  RowPointer at;
};

std::string rowWhere(const Table& table, RowPointer at) {
  return "the table '" + table.name + "' at " + rowName(at.page, at.row);
}

void loadRow(const PageSource& pages, const Table& table, RowPointer at, StoredRow& r) {
  r.at = at;
  r.moved = pages.read(at.page, rowWhere(table, at));
  r.page = &r.moved;
  std::vector<RowSlot> slots = dataPageRows(pages.format(), r.moved, at.page, pages.path());
  if (dataPageOwner(pages.format(), r.moved) != table.tdefPage || at.row >= slots.size() || slots[at.row].deleted()) {
    throwDamaged(pages.path(), rowWhere(table, at) + " is not a row of that table");
  }
  r.slot = slots[at.row];
}

// Follows lookup slots to the row holding the data, adding the stale bytes each
// lookup slot keeps to `staleBytes`. `moved` holds the rows already reached
// through a lookup: each is reached once.
void followLookups(const PageSource& pages, const Table& table, StoredRow& r, uint64_t& staleBytes, SlotSet& moved) {
  std::set<RowPointer> seen{r.at};
  while (r.slot.lookup()) {
    if (r.slot.length() < 4) throwDamaged(pages.path(), rowWhere(table, r.at) + " is a lookup row too short for its pointer");
    staleBytes += r.slot.length() - 4;
    RowPointer next = getRowPointer(&(*r.page)[r.slot.start]);
    if (!seen.insert(next).second) throwDamaged(pages.path(), rowWhere(table, r.at) + " is a lookup chain that loops");
    if (!moved.insert(next)) {
      throwDamaged(pages.path(), rowWhere(table, r.at) + " leads to a row another lookup row leads to");
    }
    loadRow(pages, table, next, r);
  }
}

// The row of `slot` on page `page`, header slot `id`, lookups followed, long values
// still as stored.
void readStoredRow(const PageSource& pages, const Table& table, const std::vector<uint8_t>& page, const RowSlot& slot,
                   RowPointer id, uint64_t& staleBytes, SlotSet& moved, Row& row) {
  StoredRow stored;
  stored.page = &page;
  stored.slot = slot;
  stored.at = id;
  if (slot.lookup()) followLookups(pages, table, stored, staleBytes, moved);
  decodeRowInto(pages.format(), table, stored.page->data() + stored.slot.start, stored.slot.length(), pages.path(),
                [&] { return rowWhere(table, stored.at); }, row);
  row.id = id;
}

// Resolves the row's MEMO/OLE values, noting the LVAL pages each column uses. A
// value that cannot be read becomes NULL and is recorded; the row stays.
void resolveLongValues(const PageSource& pages, const Table& table, Row& row, TableScan& scan, SlotSet& used,
                       LossList& losses) {
  for (size_t i = 0; i < table.columns.size(); ++i) {
    Value& v = row.values[i];
    if (!table.columns[i].longValue() || v.null) continue;
    auto where = [&] { return "the " + table.columns[i].name + " value of " + rowWhere(table, row.id); };
    try {
      readLongValueInto(pages, v.bytes, where, used, scan.value.data, &scan.value.rows);
      PageSet& valuePages = scan.valuePages[table.columns[i].number];
      for (RowPointer r : scan.value.rows) valuePages.insert(r.page);
      // The field's storage takes the next value in turn.
      v.bytes.swap(scan.value.data);
    } catch (const Error& e) {
      if (e.number() != kDamaged) throw;
      v = Value{};
      scan.nulledValues.emplace(row.id, table.columns[i].number);
      recordLoss(losses, CompactLoss::Kind::kValueNulled, table.name, rowName(row.id.page, row.id.row),
                 "the value of column '" + table.columns[i].name + "' could not be read (" + damageDetail(e) + ")");
    }
  }
}

// Whether a re-reading resolves the value of column i stored as `field`: one held
// inline costs no page, and index entries are made of the values of indexed columns.
bool needed(const Table& table, size_t i, const std::vector<uint8_t>& field, const LongValueNeed& need) {
  if (need.column == i || field.size() < kLongValueFieldSize) return true;
  if (getU32(field.data()) & kLongValueInline) return true;
  if (storedLongValueLength(field.data()) <= need.upTo) return true;
  for (const RealIndex& index : table.realIndexes)
    for (const IndexColumn& c : index.columns)
      if (c.column == table.columns[i].number) return true;
  return false;
}

// Into `value`, whose storage is reused (not the field's own).
void readKeptLongValue(const PageSource& pages, const Table& table, const Row& row, size_t i,
                       std::vector<uint8_t>& value) {
  SlotSet used;
  auto where = [&] { return "the " + table.columns[i].name + " value of " + rowWhere(table, row.id); };
  readLongValueInto(pages, row.values[i].bytes, where, used, value, nullptr);
}

// The same for a row the scan read before: the values it read as NULL are NULL.
void resolveKeptLongValues(const PageSource& pages, const Table& table, Row& row, const LongValueNeed& need) {
  for (size_t i = 0; i < table.columns.size(); ++i) {
    Value& v = row.values[i];
    if (!table.columns[i].longValue() || v.null) continue;
    if (table.nulledValues.count({row.id, table.columns[i].number})) {
      v = Value{};
      continue;
    }
    if (!needed(table, i, v.bytes, need)) {
      v.longField = true;
      continue;
    }
    std::vector<uint8_t> value;
    readKeptLongValue(pages, table, row, i, value);
    v.bytes.swap(value);
  }
}

// The row of slot i of a page the scan read, as the scan kept it, into `row`.
void rereadSlot(const PageSource& pages, const Table& table, const std::vector<uint8_t>& page, const RowSlot& slot,
                RowPointer id, const LongValueNeed& need, Row& row) {
  uint64_t stale = 0;
  SlotSet moved;
  readStoredRow(pages, table, page, slot, id, stale, moved, row);
  resolveKeptLongValues(pages, table, row, need);
}

void dropRow(const Table& table, RowPointer at, const std::string& why, TableScan& scan, LossList& losses) {
  if (!scan.droppedRows.insert(at)) return;
  recordLoss(losses, kRowDropped, table.name, rowName(at.page, at.row), why);
}

bool listed(const std::vector<uint32_t>& sorted, uint32_t n) { return std::binary_search(sorted.begin(), sorted.end(), n); }

// Why page n, which the owned map lists, holds no rows of the table.
std::string listedPageProblem(const PageCensus& census, uint32_t n) {
  if (census.types[n] != kPageData) return pageName(n) + " is of type " + std::to_string(census.types[n]) + ", not a data page";
  return pageName(n) + " names page " + std::to_string(census.dataOwner[n]) + " as its owner";
}

// Whether page n, listed by the table's map but not one of its data pages, is held
// by something else: any page with a type byte of its own (a definition, index,
// bitmap or other page, or a data page naming another owner). A zeroed page may be
// one of the table's data pages destroyed.
bool heldByOther(const PageCensus& census, uint32_t n) { return census.types[n] != kPageDatabase; }

// Why the rows an index lists on page n were not read.
std::string unreadRowProblem(const TableScan& scan, uint32_t n) {
  if (n >= scan.pageCount) {
    return pageName(n) + " lies beyond the end of the file (" + std::to_string(scan.pageCount) + " pages)";
  }
  auto lost = scan.lostPages.find(n);
  if (lost != scan.lostPages.end()) return "its page cannot be read (" + lost->second + ")";
  auto other = scan.otherPages.find(n);
  if (other != scan.otherPages.end()) return "its page is not the table's (" + other->second + ")";
  return pageName(n) + " holds no rows of the table";
}

// The entries of real index i, read again from its tree.
void forEachEntry(const PageSource& pages, const Table& table, size_t i, const std::function<void(const IndexEntry&)>& visit) {
  const RealIndex& index = table.realIndexes[i];
  walkIndexTree(pages, index, "index " + std::to_string(i) + " of the table '" + table.name + "'",
                [&](IndexEntry& e) { visit(e); });
}

}  // namespace

void findTableDataPages(const PageCensus& census, bool mapRead, Table& table, TableScan& scan, LossList& losses) {
  scan.pageCount = uint32_t(census.types.size());
  std::vector<uint32_t> named = census.dataPagesOf(table.tdefPage);
  // A listed page that another table or structure holds says the map is wrong, not
  // that rows were lost; a zeroed listed page may be a data page of ours that was
  // destroyed, unless the global map has it free.
  std::vector<uint32_t> others;
  for (uint32_t n : table.ownedPages) {
    if (listed(named, n)) continue;
    if (heldByOther(census, n)) {
      others.push_back(n);
      scan.otherPages[n] = listedPageProblem(census, n);
    } else if (!census.free[n]) scan.lostPages[n] = listedPageProblem(census, n);
  }
  if (!others.empty()) {
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(others.front()),
               "the owned-pages map lists " + std::to_string(others.size()) +
                   (others.size() == 1 ? " page" : " pages") + " of other tables or structures (" +
                   listedPageProblem(census, others.front()) + "); the map is rebuilt");
  }
  // A page the map does not list counts only while the global map keeps it in use:
  // a page freed with its rows still names the table.
  std::vector<uint32_t> owned, missed;
  for (uint32_t n : named) {
    bool inMap = listed(table.ownedPages, n);
    if (!inMap && census.free[n]) continue;
    owned.push_back(n);
    if (!inMap) missed.push_back(n);
  }
  if (mapRead && !missed.empty()) {
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(missed.front()),
               "the owned-pages map does not list " + std::to_string(missed.size()) +
                   (missed.size() == 1 ? " page" : " pages") + " holding the table's rows; the map is rebuilt");
  }
  table.dataPages = owned;
}

namespace {

// Page n and its row slots; false, saying why in `why`, when its slot table is damaged.
bool readDataPageSlots(const PageSource& pages, uint32_t n, std::vector<uint8_t>& page, std::vector<RowSlot>& slots,
                       std::string& why) {
  pages.read(n, page);
  try {
    dataPageRowsInto(pages.format(), page.data(), n, pages.path(), slots);
    return true;
  } catch (const Error& e) {
    if (e.number() != kDamaged) throw;
    why = damageDetail(e);
    return false;
  }
}

// Decodes the live rows of data page n, handing each to `take`.
void scanDataPage(const PageSource& pages, const Table& table, uint32_t n, TableScan& scan, ReadClaims& claims,
                  LossList& losses, const RowVisit& take) {
  std::vector<uint8_t> page;
  std::vector<RowSlot> slots;
  std::string why;
  if (!readDataPageSlots(pages, n, page, slots, why)) {
    scan.lostPages[n] = why;
    return;
  }
  if (!freeSpaceAgrees(pages.format(), page, slots)) scan.tornPages.push_back(n);
  Row row;  // decoded into again for each slot, its storage reused
  for (uint32_t i = 0; i < slots.size(); ++i) {
    const RowSlot& slot = slots[i];
    if (slot.deleted()) scan.deletedBytes += slot.length();
    if (slot.deleted() || slot.moved()) continue;
    RowPointer id{n, uint8_t(i)};
    try {
      readStoredRow(pages, table, page, slot, id, scan.deletedBytes, scan.movedRows, row);
      resolveLongValues(pages, table, row, scan, claims.longValueRows, losses);
      take(row);
    } catch (const Error& e) {
      if (e.number() != kDamaged) throw;
      dropRow(table, id, "the row could not be read (" + damageDetail(e) + ")", scan, losses);
    }
  }
}

}  // namespace

void scanTableRows(const PageSource& pages, Table& table, TableScan& scan, ReadClaims& claims, LossList& losses,
                   const RowVisit& visit) {
  for (uint32_t n : table.dataPages) {
    scanDataPage(pages, table, n, scan, claims, losses, [&](const Row& row) {
      visit(row);
      if (table.rowsOnPages) {
        ++table.pageRows;
      } else {
        table.heldRows.push_back(row);
      }
    });
  }
  table.deletedBytes = scan.deletedBytes;
  for (LongValueColumn& lv : table.longValueColumns) {
    lv.valuePages.clear();
    scan.valuePages[lv.column].forEachOwn([&](uint32_t n) { lv.valuePages.push_back(n); });
  }
}

void keepScanOutcome(Table& table, TableScan& scan) {
  table.droppedRows = scan.droppedRows;
  table.nulledValues = scan.nulledValues;
}

void rereadPage(const PageSource& pages, uint32_t n, DataPageCache& cache) {
  std::string why;
  cache.number = 0;
  cache.next = 0;
  if (!readDataPageSlots(pages, n, cache.bytes, cache.slots, why)) return;  // the scan lost the page and said so
  cache.number = n;
}

bool rereadNextRow(const PageSource& pages, const Table& table, const LongValueNeed& need, DataPageCache& cache,
                   Row& row) {
  if (cache.number == 0) return false;
  while (cache.next < cache.slots.size()) {
    const uint32_t i = cache.next++;
    const RowSlot& slot = cache.slots[i];
    RowPointer id{cache.number, uint8_t(i)};
    if (slot.deleted() || slot.moved() || table.droppedRows.count(id)) continue;
    rereadSlot(pages, table, cache.bytes, slot, id, need, row);
    return true;
  }
  return false;
}

void rereadLongValue(const PageSource& pages, const Table& table, const Row& row, size_t column,
                     std::vector<uint8_t>& value) {
  if (!row.values[column].longField) throw std::logic_error("the row holds the value itself, not its field");
  readKeptLongValue(pages, table, row, column, value);
}

bool rereadRow(const PageSource& pages, const Table& table, RowPointer id, const LongValueNeed& need,
               DataPageCache& cache, Row& row) {
  if (!listed(table.dataPages, id.page) || table.droppedRows.count(id)) return false;
  if (cache.number != id.page) {
    cache.number = 0;
    pages.read(id.page, cache.bytes);
    dataPageRowsInto(pages.format(), cache.bytes.data(), id.page, pages.path(), cache.slots);
    cache.number = id.page;
  }
  const std::vector<RowSlot>& slots = cache.slots;
  if (id.row >= slots.size() || slots[id.row].deleted() || slots[id.row].moved()) return false;
  rereadSlot(pages, table, cache.bytes, slots[id.row], id, need, row);
  return true;
}

RepeatedKeys::RepeatedKeys(const DatabaseHeader& header, const Table& table, const SortSpace& space)
    : header_(header), table_(table) {
  // An index of no columns (a damaged definition) keys nothing: no row repeats it.
  for (size_t i = 0; i < table.realIndexes.size(); ++i)
    if ((table.realIndexes[i].flags & kIndexUnique) && !table.realIndexes[i].columns.empty()) unique_.push_back(i);
  SortSpace each = space;
  if (!unique_.empty()) each.budget = space.budget / unique_.size();
  for (size_t k = 0; k < unique_.size(); ++k) sorters_.push_back(std::make_unique<ExternalSorter>(each));
  records_.resize(unique_.size());
  ascending_.assign(unique_.size(), true);
  lastSorted_.resize(unique_.size());
}

// Each record: the key, then the row's scan position (four bytes big-endian) and
// header slot. The key is the index key as we encode it, or, where we cannot, the
// stored values (per column its length, two bytes big-endian, and its bytes), each
// after a byte that tells which.
constexpr size_t kRecordTail = 8;
constexpr uint8_t kStoredValues = 0, kEncodedKey = 1;

void RepeatedKeys::add(const Row& row) {
  const uint32_t position = position_++;
  for (size_t k = 0; k < unique_.size(); ++k) {
    const RealIndex& index = table_.realIndexes[unique_[k]];
    std::vector<uint8_t>& record = records_[k];
    record.clear();
    bool complete = true;  // only complete keys are unique
    for (const IndexColumn& c : index.columns) {
      const size_t at = table_.columnIndex(c.column);
      complete = complete && at < row.values.size() && !row.values[at].null;
    }
    if (!complete) continue;
    // The key the copy files the row under where we encode it: values that differ
    // but collate alike (text the sort order takes as equal) repeat it too.
    record.assign(1, kEncodedKey);
    if (!appendIndexKey(header_, table_, index, row, record)) {
      record.assign(1, kStoredValues);
      for (const IndexColumn& c : index.columns) {
        const std::vector<uint8_t>& bytes = row.values[table_.columnIndex(c.column)].bytes;
        record.push_back(uint8_t(bytes.size() >> 8));
        record.push_back(uint8_t(bytes.size()));
        record.insert(record.end(), bytes.begin(), bytes.end());
      }
    }
    const size_t end = record.size();
    if (ascending_[k]) {
      std::vector<uint8_t>& last = lastSorted_[k];
      ascending_[k] = std::lexicographical_compare(last.begin(), last.end(), record.begin(), record.end());
      last.assign(record.begin(), record.end());
    }
    record.resize(end + kRecordTail);
    putBE32(&record[end], position);
    putRowPointer(&record[end + 4], row.id);
    sorters_[k]->add(record);
  }
}

const uint8_t* RepeatedKeys::lastKey(size_t index, size_t& length) const {
  for (size_t k = 0; k < unique_.size(); ++k) {
    if (unique_[k] != index) continue;
    const std::vector<uint8_t>& record = records_[k];
    if (record.empty() || record[0] != kEncodedKey) return nullptr;
    length = record.size() - 1 - kRecordTail;
    return record.data() + 1;
  }
  return nullptr;
}

bool RepeatedKeys::drop(Table& table, TableScan& scan, LossList& losses) {
  std::set<uint32_t> dropped;  // scan positions
  for (size_t k = 0; k < unique_.size(); ++k) {
    if (ascending_[k]) {
      sorters_[k].reset();
      continue;
    }
    sorters_[k]->finish();
    std::vector<uint8_t> key;
    bool kept = false;  // whether a row of `key` stays
    std::vector<std::pair<uint32_t, RowPointer>> repeats;
    sorters_[k]->forEach([&](const uint8_t* record, size_t n) {
      const size_t keyBytes = n - kRecordTail;
      const uint32_t position = getBE32(record + keyBytes);
      if (dropped.count(position)) return;
      if (kept && key.size() == keyBytes && std::equal(key.begin(), key.end(), record)) {
        repeats.emplace_back(position, getRowPointer(record + keyBytes + 4));
        return;
      }
      key.assign(record, record + keyBytes);
      kept = true;
    });
    sorters_[k].reset();
    std::sort(repeats.begin(), repeats.end());
    for (const auto& [position, id] : repeats) {
      dropped.insert(position);
      dropRow(table, id, "the row repeats the key of an earlier row in unique index " + std::to_string(unique_[k]),
              scan, losses);
    }
  }
  if (dropped.empty()) return false;
  if (table.rowsOnPages) {
    table.pageRows -= dropped.size();
  } else {
    std::vector<Row> rows;
    for (uint32_t i = 0; i < table.heldRows.size(); ++i)
      if (!dropped.count(i)) rows.push_back(std::move(table.heldRows[i]));
    table.heldRows = std::move(rows);
  }
  return true;
}

void RowFacts::add(const Table& table, const Row& row) {
  ++rows;
  if (listing_ && listing_->lists(row.id)) ++listed;
  for (size_t i = 0; i < table.realIndexes.size(); ++i) covered[i] += indexSkipsRow(table, table.realIndexes[i], row) ? 0 : 1;
}

namespace {

// A row pointer numbers the rows of a page in one byte.
constexpr uint64_t kRowsPerPage = 256;

// The rows a damaged row count says are missing, as many as `pages` lost pages can
// have held at most: a count the damage made up loses no more rows than that, and
// the report says so once instead of listing rows that never were.
uint64_t boundedMissing(const Table& table, uint64_t missing, uint64_t pages, LossList& losses) {
  const uint64_t most = pages * kRowsPerPage;
  if (missing <= most) return missing;
  recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
             "the table's row count (" + std::to_string(table.numRows) + ") is more than the rows read and " +
                 std::to_string(pages) + " lost page(s) can hold; at most " + std::to_string(most) +
                 " rows are counted as lost");
  return most;
}

// Lost pages that held none of the table's rows, since the rows read make up its
// row count exactly: a page whose rows were all deleted keeps its place in the
// table until a compaction. Each is left out and said so; no row is counted lost.
void recordPagesOfNoRows(const Table& table, const std::vector<std::pair<uint32_t, std::string>>& lost,
                         LossList& losses) {
  for (const auto& [page, why] : lost) {
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(page),
               "the page, which cannot be read (" + why + "), is left out: the rows read make up the table's row count (" +
                   std::to_string(table.numRows) + "), so it held none of them");
  }
}

}  // namespace

std::vector<size_t> recordUnreadRows(const PageSource& pages, const Table& table, const std::vector<bool>& indexRead,
                                     const IndexListing& listing, const RowFacts& facts, const SlotSet* readIds,
                                     TableScan& scan, LossList& losses) {
  std::vector<size_t> disagreeing;
  std::set<RowPointer> unread, unreadOnReadPage;
  for (size_t i = 0; i < table.realIndexes.size(); ++i) {
    if (!indexRead[i]) continue;
    if (readIds == nullptr) {
      if (facts.covered[i] != listing.entries(i)) disagreeing.push_back(i);
      continue;
    }
    // The index agrees with the rows when it holds exactly one entry for each row it
    // should cover and none for any other row.
    bool agrees = true;
    SlotSet entries;
    forEachEntry(pages, table, i, [&](const IndexEntry& e) {
      agrees = agrees && entries.insert(e.row);
      // A row on a page that could not be read or was not found is lost. An entry
      // for a row missing from a page that was read is the index's own damage, or
      // a slot the damage turned into a deleted one: the row count tells which.
      if (readIds->count(e.row)) return;
      agrees = false;
      if (listed(table.dataPages, e.row.page) && !scan.lostPages.count(e.row.page)) unreadOnReadPage.insert(e.row);
      else unread.insert(e.row);
    });
    if (!agrees || facts.covered[i] != entries.size()) disagreeing.push_back(i);
  }
  for (RowPointer at : unread) {
    dropRow(table, at, "the table's index lists the row, but " + unreadRowProblem(scan, at.page), scan, losses);
  }
  for (RowPointer at : unreadOnReadPage) {
    if (facts.rows + scan.droppedRows.size() >= table.numRows) break;
    dropRow(table, at, "the table's index and row count list the row, but its slot holds no row", scan, losses);
  }
  // Lost pages no index tells about: one loss each, and as many more on the last
  // as the row count of the definition says are still missing; none where the rows
  // read make up the count.
  std::vector<std::pair<uint32_t, std::string>> unknown;
  for (const auto& [page, why] : scan.lostPages) {
    if (!scan.droppedRows.holdsPage(page)) unknown.emplace_back(page, why);
  }
  uint64_t accounted = facts.rows + scan.droppedRows.size();
  uint64_t missing = table.numRows > accounted ? table.numRows - accounted : 0;
  // Not for the tables whose rows are held (the catalog and its access entries): a
  // lost page of the catalog stays a row lost, which is what sends the opening
  // looking for the definitions no catalog row names, should the count be wrong.
  if (!unknown.empty() && table.rowsOnPages && table.numRows == accounted) {
    recordPagesOfNoRows(table, unknown, losses);
    unknown.clear();
  }
  if (!unknown.empty()) {
    missing = boundedMissing(table, missing, unknown.size(), losses);
  } else if (scan.pastEnd) {
    missing = boundedMissing(table, missing, std::max<uint64_t>({1, table.ownedPagesBeyondEnd, scan.pagesPastEnd}),
                             losses);
  } else if (!scan.tornPages.empty()) {
    missing = boundedMissing(table, missing, scan.tornPages.size(), losses);
  }
  for (size_t k = 0; k < unknown.size(); ++k) {
    uint64_t count = k + 1 < unknown.size() ? 1 : std::max<uint64_t>(1, missing > k ? missing - k : 0);
    for (uint64_t n = 0; n < count; ++n) {
      recordLoss(losses, kRowDropped, table.name, pageName(unknown[k].first),
                 "a row of the page, which cannot be read (" + unknown[k].second +
                     "); the number of rows lost is the table's row count less the rows read");
    }
  }
  // A table whose structures refer past the end of a file that lacks rows its
  // definition counts: the file lost its end and those rows with it. (A map pointing
  // outside the file of a table whose rows are all found lost nothing.)
  if (unknown.empty() && scan.pastEnd) {
    for (uint64_t n = 0; n < missing; ++n) {
      recordLoss(losses, kRowDropped, table.name, pageName(scan.pageCount),
                 "a row of the table on a page beyond the end of the file (" + std::to_string(scan.pageCount) +
                     " pages), which the table's maps or indexes refer to; the number of rows lost is the "
                     "table's row count less the rows read");
    }
  } else if (unknown.empty() && !scan.tornPages.empty()) {
    // A torn row-offset table can mark a live row deleted: the rows the count
    // misses are taken to be there.
    for (uint64_t n = 0; n < missing; ++n) {
      recordLoss(losses, kRowDropped, table.name, pageName(scan.tornPages.front()),
                 "a row of the page, whose row-offset table disagrees with its free space (a partial write); "
                 "the number of rows lost is the table's row count less the rows read");
    }
  }
  return disagreeing;
}

}  // namespace jet
