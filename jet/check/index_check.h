// The check of the real indexes against their table: entries in key order, unique
// keys where the index is unique, one entry per row, and the tree's shape (owner,
// free space, leaf links, descent keys). Part of checkDatabase (check.h).
#pragma once

#include <string>
#include <vector>

#include "jet/database.h"

namespace jet {

class ScanRowKeys;

// What is wrong with the real indexes of each table of db (by its place in
// db.tables()), index by index, each problem naming the index (its number and
// logical names) and the table. Of the problems an index can have once per row or
// entry (no entry, two entries, an entry of no row, one out of order, a repeated
// unique key), the first of each kind are listed and the rest counted in one more
// (listed_problems.h). The rows' keys are those `scanned` took of a table where it
// took them, else read again. The indexes are read on two threads where there are two.
std::vector<std::vector<std::string>> checkIndexes(const Database& db, const ScanRowKeys* scanned);

// checkDatabase (check.h) of a copy being read back, with the row keys its scan at
// opening took: the check makes no pass of its own over those tables' rows.
std::vector<std::string> checkDatabase(const Database& db, bool strict, const ScanRowKeys& scanned);

}  // namespace jet
