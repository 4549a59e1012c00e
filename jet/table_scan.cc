#include "jet/table_scan.h"

#include <algorithm>

#include "jet/damage.h"
#include "jet/data_page.h"
#include "jet/long_value_reader.h"
#include "jet/page_census.h"
#include "jet/page_source.h"
#include "jet/row_reader.h"

namespace jet {
namespace {

constexpr auto kRowDropped = CompactLoss::Kind::kRowDropped;

struct StoredRow {
  std::vector<uint8_t> page;
  RowSlot slot;
  RowPointer at;
};

std::string rowWhere(const Table& table, RowPointer at) {
  return "the table '" + table.name + "' at " + rowName(at.page, at.row);
}

StoredRow loadRow(const PageSource& pages, const Table& table, RowPointer at) {
  StoredRow r;
  r.at = at;
  r.page = pages.read(at.page, rowWhere(table, at));
  std::vector<RowSlot> slots = dataPageRows(pages.format(), r.page, at.page, pages.path());
  if (dataPageOwner(pages.format(), r.page) != table.tdefPage || at.row >= slots.size() || slots[at.row].deleted()) {
    throwDamaged(pages.path(), rowWhere(table, at) + " is not a row of that table");
  }
  r.slot = slots[at.row];
  return r;
}

// Follows lookup slots to the row holding the data, adding the stale bytes each
// lookup slot keeps to `staleBytes`. `moved` holds the rows already reached
// through a lookup: each is reached once.
StoredRow followLookups(const PageSource& pages, const Table& table, StoredRow r, uint64_t& staleBytes,
                        std::set<RowPointer>& moved) {
  std::set<RowPointer> seen{r.at};
  while (r.slot.lookup()) {
    if (r.slot.length() < 4) throwDamaged(pages.path(), rowWhere(table, r.at) + " is a lookup row too short for its pointer");
    staleBytes += r.slot.length() - 4;
    RowPointer next = getRowPointer(&r.page[r.slot.start]);
    if (!seen.insert(next).second) throwDamaged(pages.path(), rowWhere(table, r.at) + " is a lookup chain that loops");
    if (!moved.insert(next).second) {
      throwDamaged(pages.path(), rowWhere(table, r.at) + " leads to a row another lookup row leads to");
    }
    r = loadRow(pages, table, next);
  }
  return r;
}

Row decodeStoredRow(const PageSource& pages, const Table& table, const StoredRow& r) {
  return decodeRow(pages.format(), table, r.page.data() + r.slot.start, r.slot.length(), pages.path(),
                   rowWhere(table, r.at));
}

// Resolves the row's MEMO/OLE values, noting the LVAL pages each column uses. A
// value that cannot be read becomes NULL and is recorded; the row stays.
void resolveLongValues(const PageSource& pages, const Table& table, Row& row, TableScan& scan,
                       std::set<RowPointer>& used, Losses& losses) {
  for (size_t i = 0; i < table.columns.size(); ++i) {
    Value& v = row.values[i];
    if (!table.columns[i].longValue() || v.null) continue;
    std::string where = "the " + table.columns[i].name + " value of " + rowWhere(table, row.id);
    try {
      LongValue value = readLongValue(pages, v.bytes, where, used);
      for (RowPointer r : value.rows) scan.valuePages[table.columns[i].number].insert(r.page);
      v.bytes = std::move(value.data);
    } catch (const Error& e) {
      if (e.number() != kDamaged) throw;
      v = Value{};
      recordLoss(losses, CompactLoss::Kind::kValueNulled, table.name, rowName(row.id.page, row.id.row),
                 "the value of column '" + table.columns[i].name + "' could not be read (" + damageDetail(e) + ")");
    }
  }
}

void dropRow(const Table& table, RowPointer at, const std::string& why, TableScan& scan, Losses& losses) {
  if (!scan.droppedRows.insert(at).second) return;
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

// Whether `index` leaves `row` out: an ignore-nulls index holds no entry for a
// row whose key columns are all NULL.
bool leftOut(const Table& table, const RealIndex& index, const Row& row) {
  if (!(index.flags & kIndexIgnoreNulls)) return false;
  for (const IndexColumn& c : index.columns) {
    size_t at = table.columnIndex(c.column);
    if (at < row.values.size() && !row.values[at].null) return false;
  }
  return true;
}

// Whether index `index` holds exactly one entry for each row it should cover and
// none for any other row.
bool indexAgrees(const Table& table, const RealIndex& index, const std::set<RowPointer>& readIds) {
  std::set<RowPointer> entries;
  for (const IndexEntry& e : index.entries) {
    if (!readIds.count(e.row) || !entries.insert(e.row).second) return false;
  }
  size_t covered = 0;
  for (const Row& row : table.rows) covered += leftOut(table, index, row) ? 0 : 1;
  return covered == entries.size();
}

}  // namespace

void findTableDataPages(const PageCensus& census, bool mapRead, Table& table, TableScan& scan, Losses& losses) {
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

void scanDataPage(const PageSource& pages, const Table& table, uint32_t n, TableScan& scan, ReadClaims& claims,
                  std::vector<Row>& rows, Losses& losses) {
  std::vector<uint8_t> page = pages.read(n);
  std::vector<RowSlot> slots;
  try {
    slots = dataPageRows(pages.format(), page, n, pages.path());
  } catch (const Error& e) {
    if (e.number() != kDamaged) throw;
    scan.lostPages[n] = damageDetail(e);
    return;
  }
  if (!freeSpaceAgrees(pages.format(), page, slots)) scan.tornPages.push_back(n);
  for (uint32_t i = 0; i < slots.size(); ++i) {
    const RowSlot& slot = slots[i];
    if (slot.deleted()) scan.deletedBytes += slot.length();
    if (slot.deleted() || slot.moved()) continue;
    RowPointer id{n, uint8_t(i)};
    try {
      StoredRow stored{page, slot, id};
      if (slot.lookup()) stored = followLookups(pages, table, std::move(stored), scan.deletedBytes, scan.movedRows);
      Row row = decodeStoredRow(pages, table, stored);
      row.id = id;
      resolveLongValues(pages, table, row, scan, claims.longValueRows, losses);
      rows.push_back(std::move(row));
    } catch (const Error& e) {
      if (e.number() != kDamaged) throw;
      dropRow(table, id, "the row could not be read (" + damageDetail(e) + ")", scan, losses);
    }
  }
}

void scanTableRows(const PageSource& pages, Table& table, TableScan& scan, ReadClaims& claims, Losses& losses) {
  for (uint32_t n : table.dataPages) scanDataPage(pages, table, n, scan, claims, table.rows, losses);
  table.deletedBytes = scan.deletedBytes;
  for (LongValueColumn& lv : table.longValueColumns) {
    const std::set<uint32_t>& used = scan.valuePages[lv.column];
    lv.valuePages.assign(used.begin(), used.end());
  }
}

void dropRepeatedKeys(Table& table, TableScan& scan, Losses& losses) {
  for (size_t i = 0; i < table.realIndexes.size(); ++i) {
    const RealIndex& index = table.realIndexes[i];
    if (!(index.flags & kIndexUnique)) continue;
    std::set<std::vector<uint8_t>> keys;
    auto repeats = [&](const Row& row) {
      std::vector<uint8_t> key;
      for (const IndexColumn& c : index.columns) {
        size_t at = table.columnIndex(c.column);
        if (at >= row.values.size() || row.values[at].null) return false;  // only complete keys are unique
        const std::vector<uint8_t>& bytes = row.values[at].bytes;
        key.push_back(uint8_t(bytes.size() >> 8));
        key.push_back(uint8_t(bytes.size()));
        key.insert(key.end(), bytes.begin(), bytes.end());
      }
      if (keys.insert(key).second) return false;
      dropRow(table, row.id, "the row repeats the key of an earlier row in unique index " + std::to_string(i), scan,
              losses);
      return true;
    };
    table.rows.erase(std::remove_if(table.rows.begin(), table.rows.end(), repeats), table.rows.end());
  }
}

std::vector<size_t> recordUnreadRows(const Table& table, const std::vector<bool>& indexRead, TableScan& scan,
                                     Losses& losses) {
  std::set<RowPointer> readIds;
  for (const Row& row : table.rows) readIds.insert(row.id);
  std::vector<size_t> disagreeing;
  std::set<RowPointer> unread, unreadOnReadPage;
  for (size_t i = 0; i < table.realIndexes.size(); ++i) {
    if (!indexRead[i]) continue;
    for (const IndexEntry& e : table.realIndexes[i].entries) {
      // A row on a page that could not be read or was not found is lost. An entry
      // for a row missing from a page that was read is the index's own damage, or
      // a slot the damage turned into a deleted one: the row count tells which.
      if (readIds.count(e.row)) continue;
      if (listed(table.dataPages, e.row.page) && !scan.lostPages.count(e.row.page)) unreadOnReadPage.insert(e.row);
      else unread.insert(e.row);
    }
    if (!indexAgrees(table, table.realIndexes[i], readIds)) disagreeing.push_back(i);
  }
  for (RowPointer at : unread) {
    dropRow(table, at, "the table's index lists the row, but " + unreadRowProblem(scan, at.page), scan, losses);
  }
  for (RowPointer at : unreadOnReadPage) {
    if (table.rows.size() + scan.droppedRows.size() >= table.numRows) break;
    dropRow(table, at, "the table's index and row count list the row, but its slot holds no row", scan, losses);
  }
  // Lost pages no index tells about: one loss each, and as many more on the last
  // as the row count of the definition says are still missing.
  std::vector<std::pair<uint32_t, std::string>> unknown;
  for (const auto& [page, why] : scan.lostPages) {
    auto onPage = scan.droppedRows.lower_bound(RowPointer{page, 0});
    if (onPage == scan.droppedRows.end() || onPage->page != page) unknown.emplace_back(page, why);
  }
  uint64_t accounted = table.rows.size() + scan.droppedRows.size();
  uint64_t missing = table.numRows > accounted ? table.numRows - accounted : 0;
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
