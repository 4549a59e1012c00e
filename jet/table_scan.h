// Reading every live row of a table: its data pages in owned-map order, each row
// slot in slot order, deleted slots and moved rows skipped (a moved row is reached
// through the lookup slot that keeps the row's identity), long values resolved.
#pragma once

#include <set>

#include "jet/database.h"

namespace jet {

class PageSource;

// Fills table.rows and table.deletedBytes from table.dataPages. `longValueRows`
// holds the LVAL rows of every value read so far in the database (see
// readLongValue). Throws kDamaged naming the table and row when a row, a lookup
// chain or a long value is broken.
void scanTableRows(const PageSource& pages, Table& table, std::set<RowPointer>& longValueRows);

}  // namespace jet
