// Column names the table's properties tell where its definition's are damaged.
// Access keeps a table's properties in its catalog row (MSysObjects.LvProp), one
// block per column that has any, keyed by the column's name: a column renamed in
// Access has its block renamed with it. A name that damage changed in the
// definition names no block then, and its block names no column. Where exactly one
// column and one block so disagree, and their names take as many bytes, the column
// takes the block's name: the definition is rewritten with every row the table
// gains (its row count), a property block only when a property changes. A name
// damage made another column's is told by the blocks' order where that order is
// the columns' own; else the later of the two takes the block's name, the report
// saying they may have traded names. Anything else is left as it is.
#pragma once

#include <vector>

#include "jet/database.h"
#include "jet/read/read_losses.h"

namespace jet {

// The column names of each table in `tables` (the catalog `objects` among them,
// its rows held) restored from the property blocks of the table's catalog row,
// in the columns and the definition the copy is written from; each is recorded.
// Returns the tables it renamed a column of: their rows read before now were read
// under the old name.
std::vector<const Table*> restoreColumnNames(const Format& f, uint16_t codePage, const Table& objects,
                                             std::vector<Table>& tables, LossList& losses);

}  // namespace jet
