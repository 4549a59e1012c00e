// The check of the real indexes against their table: entries in key order, unique
// keys where the index is unique, one entry per row, and the tree's shape (owner,
// free space, leaf links, descent keys). Part of checkDatabase (check.h).
#pragma once

#include <string>
#include <vector>

#include "jet/database.h"

namespace jet {

// Appends to `problems` what is wrong with the real indexes of table t, index by
// index, each problem naming the index (its number and logical names) and the table.
void checkIndexes(const Database& db, const Table& t, std::vector<std::string>& problems);

}  // namespace jet
