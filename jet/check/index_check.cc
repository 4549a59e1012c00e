#include "jet/check/index_check.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "jet/check/listed_problems.h"
#include "jet/check/row_keys.h"
#include "jet/env/cores_at_hand.h"
#include "jet/env/helper_thread.h"
#include "jet/format/coding.h"
#include "jet/format/index_key.h"
#include "jet/read/index_reader.h"
#include "jet/read/page_source.h"
#include "jet/row_source.h"

namespace jet {
namespace {

std::string indexName(const Table& t, size_t i) {
  std::string names;
  for (const LogicalIndex& l : t.logicalIndexes) {
    if (l.realIndex != i) continue;
    names += (names.empty() ? "'" : ", '") + l.name + "'";
  }
  return "index " + std::to_string(i) + (names.empty() ? "" : " (" + names + ")") + " of table '" + t.name + "'";
}

std::string rowText(RowPointer r) { return "page " + std::to_string(r.page) + " row " + std::to_string(r.row); }

// Whether `key` (one that parses) holds a value in every column of `index`: a
// unique index holds each such key once, while rows with a NULL key column may
// repeat it. A key of no columns (a damaged definition's index) keys nothing.
bool completeKey(const Database& db, const Table& t, const RealIndex& index, const std::vector<uint8_t>& key) {
  const auto segments = splitIndexKey(db.header(), t, index, key);
  if (!segments || index.columns.empty()) return false;
  for (size_t c = 0; c < index.columns.size(); ++c)
    if ((*segments)[c].front() == (index.columns[c].ascending ? 0x00 : 0xFF)) return false;
  return true;
}

// The tree's shape as searches and scans rely on it: pages owned by the table,
// leaves linked first to last, and each node entry equal to the last entry below
// its child (the descent key). Shown the pages as the walk for the entries reads
// them, root first; tells what it finds once shown them all.
class TreeCheck {
 public:
  TreeCheck(const Database& db, const Table& t, size_t i, std::vector<std::string>& problems)
      : db_(db), t_(t), name_(indexName(t, i)), problems_(problems) {}

  void add(uint32_t n, const IndexPage& decoded) {
    order_.push_back(n);
    IndexPage& page = pages_[n] = IndexPage{decoded.type, decoded.owner, decoded.prev, decoded.next,
                                            decoded.tail, decoded.freeSpace, decoded.entryBytes, {}};
    // Of a leaf only its last entry is asked for again (checkNode): the rest is
    // not kept, so that the tree's pages take little memory however large the index.
    if (page.type != kPageIndexLeaf) {
      page.entries = decoded.entries;
    } else if (!decoded.entries.empty()) {
      page.entries.push_back(decoded.entries.back());
    }
    if (page.owner != t_.tdefPage) {
      report("page " + std::to_string(n) + " names table page " + std::to_string(page.owner) + " as its owner");
    }
  }

  void finish() {
    for (uint32_t n : order_) {
      const IndexPage& p = pages_[n];
      uint32_t free = db_.format().pageSize - db_.format().indexEntryStart - p.entryBytes;
      if (p.freeSpace != free) {
        report("page " + std::to_string(n) + " records " + std::to_string(p.freeSpace) + " free bytes but has " +
               std::to_string(free));
      }
    }
    checkLeafChain();
    for (uint32_t n : order_) {
      if (pages_[n].type == kPageIndexNode) checkNode(n);
    }
  }

 private:
  void checkLeafChain() {
    uint32_t previous = 0;
    for (uint32_t n : order_) {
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
      n = page.tail != 0 ? page.tail : page.entries.back().child;
    }
    return nullptr;
  }

  void report(const std::string& what) { problems_.push_back(name_ + ": " + what); }

  const Database& db_;
  const Table& t_;
  std::string name_;
  std::vector<std::string>& problems_;
  std::vector<uint32_t> order_;  // the pages as the walk read them
  std::map<uint32_t, IndexPage> pages_;
};

// The entries of real index i of `t`, in key order: each after the one before, no
// complete key twice in a unique index; its tree's shape, into `treeProblems`, from
// the same reading of its pages. Returns whether the entries point to the rows
// `cover` says the index must hold, as many and with the same sum.
bool checkEntriesAndShape(const Database& db, const PageSource& pages, const Table& t, size_t i, const KeyCover& cover,
                          std::vector<std::string>& problems, std::vector<std::string>& treeProblems) {
  const RealIndex& index = t.realIndexes[i];
  const std::string name = indexName(t, i);
  const bool unique = (index.flags & kIndexUnique) != 0;
  ListedProblems unordered(problems, name, "entries sort before the entry ahead of them");
  ListedProblems repeated(problems, name, "entries repeat a key of a unique index");
  TreeCheck tree(db, t, i, treeProblems);
  uint64_t k = 0, sum = 0;
  IndexEntry previous;
  db.forEachIndexEntry(
      pages, t, i,
      [&](const IndexEntry& e) {
        if (k > 0 && e.key < previous.key) {
          unordered.add([&] { return "entry " + std::to_string(k) + " (-> " + rowText(e.row) + ") sorts before the entry ahead of it"; });
        }
        if (unique && k > 0 && e.key == previous.key && completeKey(db, t, index, e.key)) {
          repeated.add([&] {
            return "entries " + std::to_string(k - 1) + " and " + std::to_string(k) + " (-> " + rowText(e.row) +
                   ") repeat a key of a unique index";
          });
        }
        sum += pointerMix(e.row);
        previous = e;
        ++k;
      },
      [&](uint32_t n, const IndexPage& page) { tree.add(n, page); });
  unordered.finish();
  repeated.finish();
  tree.finish();
  return k == cover.rows[i] && sum == cover.sums[i];
}

// A record of the sort that meets the entries with the rows: the entry's row
// pointer (big-endian), its index and its place in the index.
constexpr size_t kPointer = 4, kIndex = 4, kPlace = 4;

// Names, for the real indexes `which` of `t`, the entries and rows that do not
// pair up: the entries sorted by row pointer in bounded memory against the rows in
// pointer order, each entry naming a live row, each row with one entry per index
// (none where an ignore-nulls index leaves its NULL key out).
void checkRowsOfEntries(const Database& db, const Table& t, const std::vector<size_t>& which, const RowKeys& keys,
                        std::vector<std::string>& problems) {
  ExternalSorter byRow(SortSpace{db.scratchBeside(), db.sortBudget()});
  std::vector<uint8_t> record(kPointer + kIndex + kPlace);
  for (size_t i : which) {
    uint32_t k = 0;
    db.forEachIndexEntry(t, i, [&](const IndexEntry& e) {
      putIndexRowPointer(record.data(), e.row);
      putBE32(&record[kPointer], uint32_t(i));
      putBE32(&record[kPointer + kIndex], k++);
      byRow.add(record);
    });
  }
  byRow.finish();
  RowKeys::Reader rows(keys);
  bool more = rows.next();
  std::vector<uint8_t> counts(t.realIndexes.size(), 0);  // the current row's entries per index, up to two
  struct Found {
    ListedProblems unkeyed, repeated, stray;
  };
  std::map<size_t, Found> found;
  for (size_t i : which) {
    const std::string name = indexName(t, i);
    found.emplace(i, Found{{problems, name, "rows have no entry"},
                           {problems, name, "rows have more than one entry"},
                           {problems, name, "entries point to no live row of the table"}});
  }
  auto passRow = [&] {
    for (size_t i : which) {
      const bool ignoresNulls = (t.realIndexes[i].flags & kIndexIgnoreNulls) != 0;
      if (counts[i] == 0 && !(ignoresNulls && rows.nullKey(i)))
        found.at(i).unkeyed.add([&] { return "the row at " + rowText(rows.id()) + " has no entry"; });
      counts[i] = 0;
    }
    more = rows.next();
  };
  byRow.forEach([&](const uint8_t* r, size_t) {
    const RowPointer at = getIndexRowPointer(r);
    const uint32_t i = getBE32(r + kPointer);
    while (more && rows.id() < at) passRow();
    if (more && rows.id() == at) {
      if (counts[i] < 2 && ++counts[i] == 2) found.at(i).repeated.add([&] { return rowText(at) + " has more than one entry"; });
      return;
    }
    found.at(i).stray.add([&] {
      return "entry " + std::to_string(getBE32(r + kPointer + kIndex)) + " points to " + rowText(at) +
             ", which is no live row of the table";
    });
  });
  while (more) passRow();
  for (auto& [i, f] : found) {
    f.unkeyed.finish();
    f.repeated.finish();
    f.stray.finish();
  }
}

// What the check of one real index found.
struct IndexFindings {
  bool covered = false;  // its entries point to the rows it must hold
  std::vector<std::string> problems, treeProblems;
  std::exception_ptr failure;
};

struct IndexTask {
  size_t table, index;
};

// Checks the entries and shape of every index of `tasks`, on two threads where
// there are two, each with a page layer of its own. The largest trees go first,
// each to the thread with the fewest pages so far, so that the threads finish close
// together; each thread checks the same indexes in the same order on every run,
// and so makes the same reads of the file.
std::vector<IndexFindings> checkEveryIndex(const Database& db, const std::vector<IndexTask>& tasks,
                                           const std::vector<const KeyCover*>& covers) {
  std::vector<IndexFindings> found(tasks.size());
  auto check = [&](const PageSource& pages, size_t k) {
    const IndexTask& task = tasks[k];
    try {
      found[k].covered = checkEntriesAndShape(db, pages, db.tables()[task.table], task.index, *covers[task.table],
                                              found[k].problems, found[k].treeProblems);
    } catch (...) {
      found[k].failure = std::current_exception();
    }
  };
  if (coresAtHand() < 2 || tasks.size() < 2) {
    for (size_t k = 0; k < tasks.size(); ++k) check(db.pages(), k);
    return found;
  }
  std::vector<uint64_t> pages;
  for (const IndexTask& task : tasks) pages.push_back(db.tables()[task.table].realIndexes[task.index].pages.size());
  const std::vector<std::vector<size_t>> shares = shareLargestFirst(pages, 2);
  std::unique_ptr<PageSource> second = db.pages().sibling();
  db.pages().countWith(second.get());
  runWithHelper([&] { for (size_t k : shares[0]) check(db.pages(), k); },
                [&] { for (size_t k : shares[1]) check(*second, k); }, [&] { db.pages().idle(); });
  db.pages().countWith(nullptr);
  return found;
}

}  // namespace

std::vector<std::vector<std::string>> checkIndexes(const Database& db, const ScanRowKeys* scanned) {
  const std::vector<Table>& tables = db.tables();
  std::vector<std::optional<KeyCover>> read(tables.size());
  std::vector<const KeyCover*> covers(tables.size(), nullptr);
  std::vector<std::exception_ptr> coverFailed(tables.size());
  std::vector<IndexTask> tasks;
  for (size_t k = 0; k < tables.size(); ++k) {
    const Table& t = tables[k];
    if (t.realIndexes.empty()) continue;
    covers[k] = scanned ? scanned->of(t) : nullptr;
    try {
      if (!covers[k]) covers[k] = &read[k].emplace(KeyCover::read(t, *db.rows(t)));
    } catch (...) {
      coverFailed[k] = std::current_exception();  // met in the table's turn
      continue;
    }
    for (size_t i = 0; i < t.realIndexes.size(); ++i) tasks.push_back({k, i});
  }
  std::vector<IndexFindings> found = checkEveryIndex(db, tasks, covers);
  // Told table by table, index by index, as a check of one after another would.
  std::vector<std::vector<std::string>> problems(tables.size());
  size_t task = 0;
  for (size_t k = 0; k < tables.size(); ++k) {
    if (coverFailed[k]) std::rethrow_exception(coverFailed[k]);
    std::vector<size_t> uncovered;
    std::vector<std::string> treeProblems;  // told after the entries' problems
    for (; task < tasks.size() && tasks[task].table == k; ++task) {
      IndexFindings& f = found[task];
      if (f.failure) std::rethrow_exception(f.failure);
      problems[k].insert(problems[k].end(), f.problems.begin(), f.problems.end());
      treeProblems.insert(treeProblems.end(), f.treeProblems.begin(), f.treeProblems.end());
      if (!f.covered) uncovered.push_back(tasks[task].index);
    }
    if (!uncovered.empty()) {
      const Table& t = tables[k];
      const SortSpace space{db.scratchBeside(), db.sortBudget()};
      checkRowsOfEntries(db, t, uncovered, RowKeys::read(t, *db.rows(t), space), problems[k]);
    }
    problems[k].insert(problems[k].end(), treeProblems.begin(), treeProblems.end());
  }
  return problems;
}

}  // namespace jet
