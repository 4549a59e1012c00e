// Reading the live rows of a table, one data page at a time. First the table's page
// list: the pages its owned map lists and the pages whose owner field names it (a
// map can lose pages; the owner field is on every data page). Then each page on its
// own: every row slot in slot order, deleted slots and moved rows skipped (a moved
// row is reached through the lookup slot that keeps the row's identity), long values
// resolved. Damage never stops the scan: a page that cannot be read loses its rows,
// a row that does not decode to valid values is dropped, a long value that cannot be
// read becomes NULL, and each is recorded.
//
// Opening a database scans each table once to decide what it keeps; the rows of a
// table read from its pages are not kept but read again, page by page, whenever
// they are needed (table_cursor.h), and come out as that scan read them: the rows it
// dropped stay dropped, the values it read as NULL stay NULL. Memory stays bounded
// by a page and the damage found, whatever the table's size.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "jet/format/data_page.h"
#include "jet/database.h"
#include "jet/row_source.h"
#include "jet/write/external_sorter.h"
#include "jet/read/long_value_reader.h"
#include "jet/read/read_claims.h"
#include "jet/read/read_losses.h"

namespace jet {

class PageSource;
struct PageCensus;

// What the scan of one table carries from page to page.
struct TableScan {
  SlotSet movedRows;                                  // rows already reached through a lookup
  std::map<uint16_t, PageSet> valuePages;             // per long-value column: its LVAL pages
  LongValue value;                                    // the long value read last, its storage reused
  SlotSet droppedRows;                                // rows recorded as dropped
  std::set<std::pair<RowPointer, uint16_t>> nulledValues;  // (row, column number) read as NULL
  std::map<uint32_t, std::string> lostPages;          // pages that should hold rows but cannot be read: why
  std::map<uint32_t, std::string> otherPages;         // pages the map lists that others hold: why
  uint64_t deletedBytes = 0;                          // bytes of deleted rows and stale lookup slots
  uint32_t pageCount = 0;                             // pages the file holds
  bool pastEnd = false;                               // the table refers to pages past the end
  uint32_t pagesPastEnd = 0;                          // how many at least, by the furthest its maps refer to
  std::vector<uint32_t> tornPages;                    // pages whose row-offset table disagrees with them
};

// Fills table.dataPages: the pages the owned map lists (table.ownedPages) that are
// data pages naming the table, and the pages `census` finds naming it. A listed
// page that something else holds goes to scan.otherPages (the map is rebuilt), a
// listed zeroed page still in use to scan.lostPages; pages the
// map missed are recorded as a rebuilt map when the map itself was read (`mapRead`).
void findTableDataPages(const PageCensus& census, bool mapRead, Table& table, TableScan& scan, LossList& losses);

using RowVisit = std::function<void(const Row&)>;

// Decodes the live rows of every page of table.dataPages, handing each to `visit`
// in scan order and what could not be read to `losses`; LVAL rows used go to
// claims.longValueRows. A table whose rows are held (!table.rowsOnPages) keeps
// them in table.heldRows; for the others table.pageRows counts them. Fills
// table.deletedBytes and the long-value columns' value pages.
void scanTableRows(const PageSource& pages, Table& table, TableScan& scan, ReadClaims& claims, LossList& losses,
                   const RowVisit& visit);

// Once the scan is over: the rows it dropped and the values it read as NULL, which
// a re-reading must leave out and read as NULL again.
void keepScanOutcome(Table& table, TableScan& scan);

// The data page a re-reading read last, kept for the next row asked of it.
struct DataPageCache {
  uint32_t number = 0;  // 0: none
  std::vector<uint8_t> bytes;
  std::vector<RowSlot> slots;
  uint32_t next = 0;    // the slot rereadNextRow looks at first
};

// Data page n into `cache`, for its rows to be read again one at a time: a row's
// long values are read as it is taken, so that those of one row, not of a whole
// page's rows, are in memory at once. A page the scan could not read has no rows.
void rereadPage(const PageSource& pages, uint32_t n, DataPageCache& cache);
// The next row of the page in `cache` as the scan kept it, with the long values
// `need` names, into `row`; false past the page's last.
bool rereadNextRow(const PageSource& pages, const Table& table, const LongValueNeed& need, DataPageCache& cache,
                   Row& row);

// The value of MEMO/OLE column `column` of a row re-read without it (the row holds
// its field, Value::longField), read from its LVAL pages into `value`, whose
// storage is reused. The scan read it before.
void rereadLongValue(const PageSource& pages, const Table& table, const Row& row, size_t column,
                     std::vector<uint8_t>& value);

// The row whose header slot is `id`, as the scan kept it, into `row`; false when
// the scan kept no row there.
bool rereadRow(const PageSource& pages, const Table& table, RowPointer id, const LongValueNeed& need,
               DataPageCache& cache, Row& row);

// Rows repeating the complete key of an earlier row in a unique index (a page
// copied over another holds rows twice): the key as the copy files the row, so that
// values the sort order takes as equal repeat it, or value for value where we
// cannot encode it. Rows are added in scan
// order during the scan; the keys are sorted in bounded memory.
class RepeatedKeys {
 public:
  RepeatedKeys(const DatabaseHeader& header, const Table& table, const SortSpace& space);
  void add(const Row& row);
  // The key of real index `index` as add() encoded it for the last row, in
  // `length` bytes; nullptr where the index is not unique or that key was not
  // encoded whole.
  const uint8_t* lastKey(size_t index, size_t& length) const;
  // Drops each repeating row, recording it: from table.heldRows, or from the rows a
  // re-reading gives (table.pageRows). Returns whether any was dropped.
  bool drop(Table& table, TableScan& scan, LossList& losses);

 private:
  const DatabaseHeader& header_;
  const Table& table_;
  std::vector<size_t> unique_;  // the unique real indexes
  std::vector<std::unique_ptr<ExternalSorter>> sorters_;
  std::vector<std::vector<uint8_t>> records_;  // per unique index, the last row's; empty for none
  // Per unique index, while every key sorted so far came after the one before (as
  // the keys of a table stored in their order do): the last key sorted. Keys that
  // only ever grew hold no repeat, and their sort need not be read back.
  std::vector<bool> ascending_;
  std::vector<std::vector<uint8_t>> lastSorted_;
  uint32_t position_ = 0;
};

// What the index trees read at opening list, so that recordUnreadRows can tell
// without reading them again that every entry names a row the scan read, as every
// entry of a sound file does: per index, its entries and whether a row repeats
// among them; and every row any tree lists.
class IndexListing {
 public:
  explicit IndexListing(const Table& table)
      : entries_(table.realIndexes.size(), 0), repeats_(table.realIndexes.size(), false) {}
  // The entries of an index come one index after the other.
  void add(size_t index, RowPointer row) {
    if (index != current_) {
      current_ = index;
      ofCurrent_ = SlotSet();
    }
    ++entries_[index];
    if (!ofCurrent_.insert(row)) repeats_[index] = true;
    rows_.insert(row);
  }
  // Once every tree is read.
  void treesRead() { ofCurrent_ = SlotSet(); }
  bool lists(RowPointer row) const { return rows_.count(row); }
  // Whether every tree compared lists each row once, and only rows read, given how
  // many of the rows read (each once) some tree lists; then `entries` holds their
  // counts.
  bool allRead(const std::vector<bool>& compared, uint64_t listedRowsRead) const {
    for (size_t i = 0; i < compared.size(); ++i)
      if (compared[i] && repeats_[i]) return false;
    return listedRowsRead == rows_.size();
  }
  uint64_t entries(size_t index) const { return entries_[index]; }

 private:
  std::vector<uint64_t> entries_;
  std::vector<bool> repeats_;
  size_t current_ = SIZE_MAX;
  SlotSet ofCurrent_;
  SlotSet rows_;
};

// What recordUnreadRows needs to know of the rows kept: how many there are, how
// many of them `listing` lists, and per real index how many rows it should cover.
struct RowFacts {
  std::vector<uint64_t> covered;
  uint64_t rows = 0;
  uint64_t listed = 0;
  RowFacts(const Table& table, const IndexListing* listing)
      : covered(table.realIndexes.size(), 0), listing_(listing) {}
  void add(const Table& table, const Row& row);

 private:
  const IndexListing* listing_;
};

// Records as dropped the rows that the table's indexes list (those whose tree was
// read whole, `indexRead`) but the scan did not read: on a page that was read, only
// as many as the definition's row count says are missing. A lost page no index
// tells about, and a table that refers past the end of the file or has a torn page,
// lose the rows the count misses. Returns the indexes that disagree with the rows.
// `readIds`, the slots of the rows kept, is given only where `listing`, which the
// trees filled, cannot tell that every entry names a row read (allRead): then the
// trees are read again and compared with it; without it each index's entries are
// only counted against the rows it should cover.
std::vector<size_t> recordUnreadRows(const PageSource& pages, const Table& table, const std::vector<bool>& indexRead,
                                     const IndexListing& listing, const RowFacts& facts, const SlotSet* readIds,
                                     TableScan& scan, LossList& losses);

}  // namespace jet
