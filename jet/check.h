// The structural check of a database as the engine reads it: every index agrees
// with its table, and every page is accounted for exactly once. Our compacted
// output is checked strictly (no free or unreferenced page at all); Access-written
// files legitimately keep both until they are compacted.
#pragma once

#include <string>
#include <vector>

#include "jet/database.h"

namespace jet {

// The problems found in `db`, each naming the page, table and index concerned;
// empty means sound. First every loss the reader recorded (db.losses()), then,
// always checked:
//   - index entries are in non-decreasing key order, a unique index repeats no
//     key of rows whose key columns are all set, and each entry points to a live row
//     of its table; each row has exactly one entry (rows whose key columns are all
//     NULL have none when the index ignores nulls);
//   - every index tree page is in the index's usage map and vice versa, names the
//     table as its owner; leaves are linked first to last; each node entry equals
//     the last entry below its child;
//   - owned maps list only data pages of their table, free-space maps only pages
//     their table or column owns; long values lie on pages their column owns;
//   - the free-space field of every data, long-value and index page is exact, and
//     so is offset 2 of every definition page ("VC" in Jet 3, free bytes in Jet 4);
//   - no page is claimed twice, and no claimed page is marked free;
//   - the global usage map describes every page of the file.
// With `strict`: no page is free or unreferenced, each table's recorded row
// count equals its live rows, and the catalog is consistent: ids unique, every
// parent exists, each table row has its definition and each definition its row,
// every id in MSysObjects and MSysACEs names an object.
std::vector<std::string> checkDatabase(const Database& db, bool strict);

}  // namespace jet
