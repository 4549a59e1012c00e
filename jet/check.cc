#include "jet/check.h"

#include <algorithm>
#include <map>

#include "jet/page_accounting.h"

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

void checkIndex(const Table& t, size_t i, std::vector<std::string>& problems) {
  const RealIndex& index = t.realIndexes[i];
  const std::string name = indexName(t, i);
  std::map<RowPointer, int> entriesPerRow;
  for (const Row& row : t.rows) entriesPerRow[row.id] = 0;
  for (size_t k = 0; k < index.entries.size(); ++k) {
    const IndexEntry& e = index.entries[k];
    if (k > 0 && e.key < index.entries[k - 1].key) {
      problems.push_back(name + ": entry " + std::to_string(k) + " (-> " + rowText(e.row) +
                         ") sorts before the entry ahead of it");
    }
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
    if (entriesPerRow[row.id] != 0 || (ignoresNulls && keyIsNull(t, index, row))) continue;
    problems.push_back(name + ": the row at " + rowText(row.id) + " has no entry");
  }
}

void checkPages(const Database& db, bool strict, std::vector<std::string>& problems) {
  PageAccount account = accountPages(db);
  problems.insert(problems.end(), account.conflicts.begin(), account.conflicts.end());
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
    for (size_t i = 0; i < t.realIndexes.size(); ++i) checkIndex(t, i, problems);
    if (strict && t.numRows != t.rows.size()) {
      problems.push_back("table '" + t.name + "' records " + std::to_string(t.numRows) + " rows but holds " +
                         std::to_string(t.rows.size()));
    }
  }
  checkPages(db, strict, problems);
  return problems;
}

}  // namespace jet
