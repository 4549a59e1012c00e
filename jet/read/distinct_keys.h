// A row the repair makes up (a catalog row, an access entry copied for a recovered
// table) is modelled on a row the table holds, so it may repeat that row's complete
// key in a unique index the damaged definition declares, and the copy would break
// the index. The made-up row then takes a distinct value in a column whose value
// it only copied from its model: a date one second later, as little a change as a
// date can show, else NULL (a key holding a NULL is not complete and repeats
// nothing). The columns that say what the row is (its id, name, parent, rights)
// are never changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jet/database.h"

namespace jet {

// Makes `row` repeat the complete key of no row of table.heldRows in any unique
// index of `table`, changing only columns outside `kept`. Returns what it changed,
// one description per column ("DateUpdate is set later than its model's"), or nullopt when a
// repeat remains that only a change to a kept column or a Yes/No column could cure.
std::optional<std::vector<std::string>> makeKeysDistinct(const Table& table, Row& row,
                                                         const std::vector<std::string>& kept);

}  // namespace jet
