// Reading every live row of a table: its data pages in owned-map order, each row
// slot in slot order, deleted slots and moved rows skipped (a moved row is reached
// through the lookup slot that keeps the row's identity), long values resolved.
#pragma once

#include "jet/database.h"
#include "jet/read_claims.h"

namespace jet {

class PageSource;

// Fills table.rows and table.deletedBytes from table.dataPages, adding the LVAL
// rows of its values to claims.longValueRows (see readLongValue). Throws kDamaged
// naming the table and row when a row, a lookup chain or a long value is broken.
void scanTableRows(const PageSource& pages, Table& table, ReadClaims& claims);

}  // namespace jet
