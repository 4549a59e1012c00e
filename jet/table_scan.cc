#include "jet/table_scan.h"

#include <map>
#include <set>

#include "jet/damage.h"
#include "jet/data_page.h"
#include "jet/long_value_reader.h"
#include "jet/page_source.h"
#include "jet/row_reader.h"

namespace jet {
namespace {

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

Row decodeMovedRow(const PageSource& pages, const Table& table, StoredRow lookup, uint64_t& staleBytes,
                   std::set<RowPointer>& moved) {
  StoredRow data = followLookups(pages, table, std::move(lookup), staleBytes, moved);
  return decodeRow(pages.format(), table, data.page.data() + data.slot.start, data.slot.length(), pages.path(),
                   rowWhere(table, data.at));
}

// Resolves the row's MEMO/OLE values, noting the LVAL pages each column uses.
void resolveLongValues(const PageSource& pages, const Table& table, Row& row, std::set<RowPointer>& used,
                       std::map<uint16_t, std::set<uint32_t>>& valuePages) {
  for (size_t i = 0; i < table.columns.size(); ++i) {
    Value& v = row.values[i];
    if (!table.columns[i].longValue() || v.null) continue;
    std::string where = "the " + table.columns[i].name + " value of " + rowWhere(table, row.id);
    LongValue value = readLongValue(pages, v.bytes, where, used);
    for (RowPointer r : value.rows) valuePages[table.columns[i].number].insert(r.page);
    v.bytes = std::move(value.data);
  }
}

}  // namespace

void scanTableRows(const PageSource& pages, Table& table, ReadClaims& claims) {
  std::set<RowPointer> movedRows;
  std::map<uint16_t, std::set<uint32_t>> valuePages;
  for (uint32_t n : table.dataPages) {
    std::vector<uint8_t> page = pages.read(n);
    std::vector<RowSlot> slots = dataPageRows(pages.format(), page, n, pages.path());
    for (uint32_t i = 0; i < slots.size(); ++i) {
      const RowSlot& slot = slots[i];
      if (slot.deleted()) {
        table.deletedBytes += slot.length();
        continue;
      }
      if (slot.moved()) continue;
      RowPointer id{n, uint8_t(i)};
      Row row = slot.lookup() ? decodeMovedRow(pages, table, StoredRow{page, slot, id}, table.deletedBytes, movedRows)
                              : decodeRow(pages.format(), table, page.data() + slot.start, slot.length(), pages.path(),
                                          rowWhere(table, id));
      row.id = id;
      resolveLongValues(pages, table, row, claims.longValueRows, valuePages);
      table.rows.push_back(std::move(row));
    }
  }
  for (LongValueColumn& lv : table.longValueColumns) {
    const std::set<uint32_t>& used = valuePages[lv.column];
    lv.valuePages.assign(used.begin(), used.end());
  }
}

}  // namespace jet
