// Reading the live rows of a table, one data page at a time. First the table's page
// list: the pages its owned map lists and the pages whose owner field names it (a
// map can lose pages; the owner field is on every data page). Then each page on its
// own: every row slot in slot order, deleted slots and moved rows skipped (a moved
// row is reached through the lookup slot that keeps the row's identity), long values
// resolved. Damage never stops the scan: a page that cannot be read loses its rows,
// a row that does not decode to valid values is dropped, a long value that cannot be
// read becomes NULL, and each is recorded.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "jet/database.h"
#include "jet/read_claims.h"
#include "jet/read_losses.h"

namespace jet {

class PageSource;
struct PageCensus;

// What the scan of one table carries from page to page.
struct TableScan {
  std::set<RowPointer> movedRows;                     // rows already reached through a lookup
  std::map<uint16_t, std::set<uint32_t>> valuePages;  // per long-value column: its LVAL pages
  std::set<RowPointer> droppedRows;                   // rows recorded as dropped
  std::map<uint32_t, std::string> lostPages;          // pages that should hold rows but cannot be read: why
  std::map<uint32_t, std::string> otherPages;         // pages the map lists that others hold: why
  uint64_t deletedBytes = 0;                          // bytes of deleted rows and stale lookup slots
  uint32_t pageCount = 0;                             // pages the file holds
  bool pastEnd = false;                               // the table refers to pages past the end
  std::vector<uint32_t> tornPages;                    // pages whose row-offset table disagrees with them
};

// Fills table.dataPages: the pages the owned map lists (table.ownedPages) that are
// data pages naming the table, and the pages `census` finds naming it. A listed
// page that something else holds goes to scan.otherPages (the map is rebuilt), a
// listed zeroed page still in use to scan.lostPages; pages the
// map missed are recorded as a rebuilt map when the map itself was read (`mapRead`).
void findTableDataPages(const PageCensus& census, bool mapRead, Table& table, TableScan& scan, Losses& losses);

// Decodes the live rows of data page n of `table`, appending them to `rows` and what
// could not be read to `losses`; LVAL rows used go to claims.longValueRows.
void scanDataPage(const PageSource& pages, const Table& table, uint32_t n, TableScan& scan, ReadClaims& claims,
                  std::vector<Row>& rows, Losses& losses);

// Fills table.rows, table.deletedBytes and the long-value columns' value pages from
// table.dataPages, page by page.
void scanTableRows(const PageSource& pages, Table& table, TableScan& scan, ReadClaims& claims, Losses& losses);

// Drops each row that repeats, value for value, the complete key of an earlier row
// in a unique index (a page copied over another holds rows twice), recording it.
void dropRepeatedKeys(Table& table, TableScan& scan, Losses& losses);

// Records as dropped the rows that the table's indexes list (those whose tree was
// read whole, `indexRead`) but the scan did not read: on a page that was read, only
// as many as the definition's row count says are missing. A lost page no index
// tells about, and a table that refers past the end of the file or has a torn page,
// lose the rows the count misses. Returns the indexes that disagree with the rows.
std::vector<size_t> recordUnreadRows(const Table& table, const std::vector<bool>& indexRead, TableScan& scan,
                                     Losses& losses);

}  // namespace jet
