/*
 * Compares what indexes, page lists and page headers record with what the rows and pages hold, and
 * returns the mismatches as text. checkDatabase goes table by table: index entries against rows,
 * then the index's tree, then the maps, data pages and definition pages; the account of the whole
 * file comes last. The checks append to one shared list and go on after a mismatch, so one damaged
 * structure can be reported by several of them.
 */
#include "jet/check.h"

#include <algorithm>
#include <map>

#include "jet/coding.h"
#include "jet/data_page.h"
#include "jet/index_reader.h"
#include "jet/page_accounting.h"

namespace jet {
namespace {

// Several logical indexes can share one real index, so all their names are listed: "index 0 ('A',
// 'B') of table 'T'". With no logical index the bracket is left out.
std::string indexName(const Table& t, size_t i) {
  std::string names;
  for (const LogicalIndex& l : t.logicalIndexes) {
    if (l.realIndex != i) continue;
    names += (names.empty() ? "'" : ", '") + l.name + "'";
  }
  return "index " + std::to_string(i) + (names.empty() ? "" : " (" + names + ")") + " of table '" + t.name + "'";
}

std::string rowText(RowPointer r) { return "page " + std::to_string(r.page) + " row " + std::to_string(r.row); }

// Whether every key column of the index is NULL in `row`.
bool keyIsNull(const Table& t, const RealIndex& index, const Row& row) {
  for (const IndexColumn& c : index.columns) {
    size_t i = t.columnIndex(c.column);
    if (i < t.columns.size() && !row.values[i].null) return false;
  }
  return true;
}

// Whether no key column of the index is NULL in `row`.
bool keyIsComplete(const Table& t, const RealIndex& index, const Row& row) {
  for (const IndexColumn& c : index.columns) {
    size_t i = t.columnIndex(c.column);
    if (i < t.columns.size() && row.values[i].null) return false;
  }
  return true;
}

// Counts entries per live row in one pass over the index, then looks for rows whose count stayed
// at zero. Seeding a zero for each row first lets the pass tell a row without an entry so far from
// a pointer to no row.
void checkIndex(const Table& t, size_t i, std::vector<std::string>& problems) {
  const RealIndex& index = t.realIndexes[i];
  const std::string name = indexName(t, i);
  std::map<RowPointer, int> entriesPerRow;
  std::map<RowPointer, const Row*> rows;
  for (const Row& row : t.rows) {
    entriesPerRow[row.id] = 0;
    rows[row.id] = &row;
  }
  // A unique index holds each complete key once (rows with a NULL key column may
  // repeat it).
  auto complete = [&](RowPointer id) { return rows.count(id) != 0 && keyIsComplete(t, index, *rows[id]); };
  const bool unique = (index.flags & kIndexUnique) != 0;
  for (size_t k = 0; k < index.entries.size(); ++k) {
    const IndexEntry& e = index.entries[k];
    if (k > 0 && e.key < index.entries[k - 1].key) {
      problems.push_back(name + ": entry " + std::to_string(k) + " (-> " + rowText(e.row) +
                         ") sorts before the entry ahead of it");
    }
    // Comparing neighbours is enough when the keys are in order, as equal keys then stand side by
    // side.
    if (unique && k > 0 && e.key == index.entries[k - 1].key && complete(e.row) && complete(index.entries[k - 1].row)) {
      problems.push_back(name + ": entries " + std::to_string(k - 1) + " and " + std::to_string(k) + " (-> " +
                         rowText(e.row) + ") repeat a key of a unique index");
    }
    // A row with three entries is reported once, when its count reaches 2, and not again at 3. An
    // entry without a live row adds to no count.
    auto row = entriesPerRow.find(e.row);
    if (row == entriesPerRow.end()) {
      problems.push_back(name + ": entry " + std::to_string(k) + " points to " + rowText(e.row) +
                         ", which is no live row of the table");
    } else if (++row->second == 2) {
      problems.push_back(name + ": " + rowText(e.row) + " has more than one entry");
    }
  }
  const bool ignoresNulls = (index.flags & kIndexIgnoreNulls) != 0;
  for (const Row& row : t.rows) {
    // A missing entry is accepted only if the index ignores nulls and the whole key is NULL; a key
    // with one NULL column out of two still needs its entry.
    if (entriesPerRow[row.id] != 0 || (ignoresNulls && keyIsNull(t, index, row))) continue;
    problems.push_back(name + ": the row at " + rowText(row.id) + " has no entry");
  }
}

// The tree's shape as searches and scans rely on it: pages owned by the table,
// leaves linked first to last, and each node entry equal to the last entry below
// its child (the descent key).
class TreeCheck {
 public:
  TreeCheck(const Database& db, const Table& t, size_t i, std::vector<std::string>& problems)
      : db_(db), t_(t), index_(t.realIndexes[i]), name_(indexName(t, i)), problems_(problems) {}

  void run() {
    // All pages are decoded before any link is followed, because checkLeafChain and checkNode look
    // up other pages in pages_, and lastBelow gives up at a page that is absent from it.
    for (uint32_t n : index_.pages) {
      pages_[n] = decodeIndexPage(db_.format(), db_.page(n), n, db_.path(), name_);
      if (pages_[n].owner != t_.tdefPage) {
        report("page " + std::to_string(n) + " names table page " + std::to_string(pages_[n].owner) + " as its owner");
      }
    }
    for (uint32_t n : index_.pages) {
      const IndexPage& p = pages_[n];
      uint32_t free = db_.format().pageSize - db_.format().indexEntryStart - p.entryBytes;
      if (p.freeSpace != free) {
        report("page " + std::to_string(n) + " records " + std::to_string(p.freeSpace) + " free bytes but has " +
               std::to_string(free));
      }
    }
    checkLeafChain();
    for (uint32_t n : index_.pages) {
      if (pages_[n].type == kPageIndexNode) checkNode(n);
    }
  }

 private:
  // Takes the order of index_.pages as the order of the leaves and skips node pages. Page number 0
  // stands for no neighbour: with leaves 7 and 9, page 7 must link back to 0 and on to 9, page 9
  // back to 7 and on to 0.
  void checkLeafChain() {
    uint32_t previous = 0;
    for (uint32_t n : index_.pages) {
      const IndexPage& p = pages_[n];
      if (p.type != kPageIndexLeaf) continue;
      if (p.prev != previous) {
        report("leaf page " + std::to_string(n) + " links back to page " + std::to_string(p.prev) + " instead of " +
               std::to_string(previous));
      }
      if (previous != 0 && pages_[previous].next != n) {
        report("leaf page " + std::to_string(previous) + " links on to page " + std::to_string(pages_[previous].next) +
               " instead of " + std::to_string(n));
      }
      previous = n;
    }
    if (previous != 0 && pages_[previous].next != 0) {
      report("the last leaf page " + std::to_string(previous) + " links on to page " + std::to_string(pages_[previous].next));
    }
  }

  void checkNode(uint32_t n) {
    for (const IndexPageEntry& e : pages_[n].entries) {
      // Null leaves nothing to compare: the subtree is empty, the child is not among this index's
      // pages, or the walk went round in a circle. None of these is reported here.
      const IndexPageEntry* last = lastBelow(e.child);
      if (last != nullptr && (last->key != e.key || !(last->row == e.row))) {
        report("node page " + std::to_string(n) + " describes child page " + std::to_string(e.child) +
               " by an entry that is not the last one below it");
      }
    }
  }

  // The last leaf entry below page n, or nullptr for an empty subtree. Walked in a
  // loop, not recursion: a hostile tree can be as deep as the file has pages.
  const IndexPageEntry* lastBelow(uint32_t n) {
    for (size_t steps = 0; steps <= pages_.size(); ++steps) {
      auto p = pages_.find(n);
      if (p == pages_.end()) return nullptr;
      const IndexPage& page = p->second;
      if (page.type == kPageIndexLeaf) return page.entries.empty() ? nullptr : &page.entries.back();
      if (page.tail == 0 && page.entries.empty()) return nullptr;
      // The tail, when set, lies beyond the last entry, so it has to be followed first to reach
      // the last leaf.
      n = page.tail != 0 ? page.tail : page.entries.back().child;
    }
    return nullptr;
  }

  void report(const std::string& what) { problems_.push_back(name_ + ": " + what); }

  const Database& db_;
  const Table& t_;
  const RealIndex& index_;
  std::string name_;
  std::vector<std::string>& problems_;
  // Filled by run and not changed afterwards, so the entry pointers that lastBelow returns stay
  // valid.
  std::map<uint32_t, IndexPage> pages_;
};

// The free-space field of a data or long-value page: what its rows and row table
// leave of the page.
void checkDataPage(const Database& db, uint32_t n, uint32_t ownerField, const std::string& owner,
                   std::vector<std::string>& problems) {
  const Format& f = db.format();
  std::vector<uint8_t> page = db.page(n);
  // Type and owner are checked before the rows are decoded, since another kind of page need not
  // have a row table. Such a page is reported once, without a second problem about its free bytes.
  if (page[0] != kPageData || dataPageOwner(f, page) != ownerField) {
    problems.push_back(owner + ": page " + std::to_string(n) + " is listed as its page but belongs to something else");
    return;
  }
  std::vector<RowSlot> slots = dataPageRows(f, page, n, db.path());
  // Each row costs its length plus two bytes in the row table. A page of 4096 bytes with its row
  // table at 14 and two rows of 100 bytes leaves 4096 - 14 - 4 - 200 = 3878.
  uint32_t free = f.pageSize - f.dataRowTable - 2 * uint32_t(slots.size());
  for (const RowSlot& s : slots) free -= s.length();
  uint32_t recorded = getU16(&page[f.dataFreeSpace]);
  if (recorded != free) {
    problems.push_back(owner + ": page " + std::to_string(n) + " records " + std::to_string(recorded) +
                       " free bytes but has " + std::to_string(free));
  }
}

void checkDataPages(const Database& db, const Table& t, std::vector<std::string>& problems) {
  for (uint32_t n : t.dataPages) checkDataPage(db, n, t.tdefPage, "table '" + t.name + "'", problems);
  for (const LongValueColumn& lv : t.longValueColumns) {
    for (uint32_t n : lv.ownedPages) {
      // Long-value pages carry kLvalOwner where a data page names its table, so this tells them
      // from row pages but not one column's pages from another's.
      checkDataPage(db, n, kLvalOwner, "table '" + t.name + "' long values of column " + std::to_string(lv.column), problems);
    }
  }
}

// The field at offset 2 of each definition page: "VC" in Jet 3; in Jet 4 the bytes
// the page leaves unused, less 8.
void checkDefinitionPages(const Database& db, const Table& t, std::vector<std::string>& problems) {
  const Format& f = db.format();
  constexpr uint32_t kJet3Mark = 0x4356;  // "VC"
  uint64_t left = getU32(&t.header[f.tdefLength]);
  for (size_t k = 0; k < t.tdefPages.size(); ++k) {
    uint32_t n = t.tdefPages[k];
    // The definition fills one page before it goes on to the next, and its length covers the first
    // page's header but not those of later pages. With pages of 4096 bytes, a header of 8 and a
    // length of 5000 in Jet 4, the first page is full and expects 0; the second uses 904 + 8 = 912
    // and expects 4096 - 912 - 8 = 3176.
    uint64_t room = k == 0 ? f.pageSize : f.pageSize - f.tdefPageHeader;
    uint64_t used = std::min(left, room) + (k == 0 ? 0 : f.tdefPageHeader);
    left -= std::min(left, room);
    // A page with 8 bytes or fewer to spare expects 0; without that test the unsigned subtraction
    // could wrap round to a huge number.
    uint32_t expected = f.version == Version::kJet3 ? kJet3Mark
                                                      : uint32_t(used + 8 >= f.pageSize ? 0 : f.pageSize - used - 8);
    uint32_t recorded = getU16(&db.page(n)[f.dataFreeSpace]);
    if (recorded != expected) {
      problems.push_back("table '" + t.name + "': definition page " + std::to_string(n) + " records " +
                         std::to_string(recorded) + " at offset 2 instead of " + std::to_string(expected));
    }
  }
}

// An owned map lists the table's data pages; free-space maps list pages that can
// take rows, so only pages the table or column owns.
void checkMaps(const Table& t, std::vector<std::string>& problems) {
  // The binary searches need dataPages and the ownedPages lists in ascending order; otherwise
  // pages that are listed would be reported as missing. The test runs one way: a data page absent
  // from the owned map is not reported here.
  for (uint32_t n : t.ownedPages) {
    if (std::binary_search(t.dataPages.begin(), t.dataPages.end(), n)) continue;
    problems.push_back("table '" + t.name + "': the owned-pages map lists page " + std::to_string(n) +
                       ", which is no data page of the table");
  }
  for (uint32_t n : t.freeSpacePages) {
    if (!std::binary_search(t.ownedPages.begin(), t.ownedPages.end(), n)) {
      problems.push_back("table '" + t.name + "': the free-space map lists page " + std::to_string(n) +
                         ", which the table does not own");
    }
  }
  for (const LongValueColumn& lv : t.longValueColumns) {
    for (uint32_t n : lv.freePages) {
      if (std::binary_search(lv.ownedPages.begin(), lv.ownedPages.end(), n)) continue;
      problems.push_back("table '" + t.name + "': the long-value free-space map of column " + std::to_string(lv.column) +
                         " lists page " + std::to_string(n) + ", which the column does not own");
    }
  }
}

void checkPages(const Database& db, bool strict, std::vector<std::string>& problems) {
  PageAccount account = accountPages(db);
  problems.insert(problems.end(), account.conflicts.begin(), account.conflicts.end());
  // With a span of 100 in a file of 120 pages, pages 100 to 119 lie outside the map.
  if (db.globalMapSpan() < db.pageCount()) {
    problems.push_back("the global usage map describes only the first " + std::to_string(db.globalMapSpan()) +
                       " pages; pages from " + std::to_string(db.globalMapSpan()) + " on would be taken for free");
  }
  if (!strict) return;
  for (uint32_t n = 0; n < account.kinds.size(); ++n) {
    if (account.kinds[n] == PageKind::kFree) {
      problems.push_back("page " + std::to_string(n) + " is free inside the file");
    } else if (account.kinds[n] == PageKind::kUnreferenced) {
      problems.push_back("page " + std::to_string(n) + " is in use but nothing refers to it");
    }
  }
}

}  // namespace

std::vector<std::string> checkDatabase(const Database& db, bool strict) {
  std::vector<std::string> problems;
  for (const Table& t : db.tables()) {
    for (size_t i = 0; i < t.realIndexes.size(); ++i) {
      checkIndex(t, i, problems);
      TreeCheck(db, t, i, problems).run();
    }
    checkMaps(t, problems);
    checkDataPages(db, t, problems);
    checkDefinitionPages(db, t, problems);
    // The checks above work from the rows that were read and not from numRows, so a wrong recorded
    // count does not disturb them and is reported in strict mode alone.
    if (strict && t.numRows != t.rows.size()) {
      problems.push_back("table '" + t.name + "' records " + std::to_string(t.numRows) + " rows but holds " +
                         std::to_string(t.rows.size()));
    }
  }
  checkPages(db, strict, problems);
  return problems;
}

}  // namespace jet
