#include "jet/index_check.h"

#include <algorithm>
#include <map>

#include "jet/index_reader.h"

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

void checkEntries(const Table& t, size_t i, std::vector<std::string>& problems) {
  const RealIndex& index = t.realIndexes[i];
  const std::string name = indexName(t, i);
  // The table's rows by pointer, each with the entries that point to it.
  struct Slot {
    RowPointer id;
    const Row* row;
    int entries;
  };
  std::vector<Slot> slots;
  slots.reserve(t.rows.size());
  for (const Row& row : t.rows) slots.push_back(Slot{row.id, &row, 0});
  std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.id < b.id; });
  // Of two rows with one pointer the last read stands for it.
  auto find = [&](RowPointer id) -> Slot* {
    auto it = std::upper_bound(slots.begin(), slots.end(), id, [](RowPointer r, const Slot& s) { return r < s.id; });
    return it != slots.begin() && !((it - 1)->id < id) ? &*(it - 1) : nullptr;
  };
  // A unique index holds each complete key once (rows with a NULL key column may
  // repeat it).
  auto complete = [&](RowPointer id) {
    const Slot* slot = find(id);
    return slot != nullptr && keyIsComplete(t, index, *slot->row);
  };
  const bool unique = (index.flags & kIndexUnique) != 0;
  for (size_t k = 0; k < index.entries.size(); ++k) {
    const IndexEntry& e = index.entries[k];
    if (k > 0 && e.key < index.entries[k - 1].key) {
      problems.push_back(name + ": entry " + std::to_string(k) + " (-> " + rowText(e.row) +
                         ") sorts before the entry ahead of it");
    }
    if (unique && k > 0 && e.key == index.entries[k - 1].key && complete(e.row) && complete(index.entries[k - 1].row)) {
      problems.push_back(name + ": entries " + std::to_string(k - 1) + " and " + std::to_string(k) + " (-> " +
                         rowText(e.row) + ") repeat a key of a unique index");
    }
    Slot* slot = find(e.row);
    if (slot == nullptr) {
      problems.push_back(name + ": entry " + std::to_string(k) + " points to " + rowText(e.row) +
                         ", which is no live row of the table");
    } else if (++slot->entries == 2) {
      problems.push_back(name + ": " + rowText(e.row) + " has more than one entry");
    }
  }
  const bool ignoresNulls = (index.flags & kIndexIgnoreNulls) != 0;
  for (const Row& row : t.rows) {
    if (find(row.id)->entries != 0 || (ignoresNulls && keyIsNull(t, index, row))) continue;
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
  const RealIndex& index_;
  std::string name_;
  std::vector<std::string>& problems_;
  std::map<uint32_t, IndexPage> pages_;
};

}  // namespace

void checkIndex(const Database& db, const Table& t, size_t i, std::vector<std::string>& problems) {
  checkEntries(t, i, problems);
  TreeCheck(db, t, i, problems).run();
}

}  // namespace jet
