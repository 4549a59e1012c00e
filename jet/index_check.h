// The check of one real index against its table: entries in key order, unique
// keys where the index is unique, one entry per row, and the tree's shape (owner,
// free space, leaf links, descent keys). Part of checkDatabase (check.h).
#pragma once

#include <string>
#include <vector>

#include "jet/database.h"

namespace jet {

// Appends to `problems` what is wrong with real index i of table t, each problem
// naming the index (its number and logical names) and the table.
void checkIndex(const Database& db, const Table& t, size_t i, std::vector<std::string>& problems);

}  // namespace jet
