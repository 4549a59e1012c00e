// Types for the columns whose type code is none Jet 3 or Jet 4 writes. A damaged
// type byte leaves a column's value bytes as they were, but a copy that kept the
// code would hold a column no reader can read: the rest of its descriptor tells
// the type, or the few a column so stored may have, and the column takes it.
//   - a column the long-value list names: MEMO where the descriptor marks it as
//     compressed Unicode text (Access compresses text unless told otherwise) or in
//     Jet 3, which has no such mark; else OLE;
//   - another column so marked, or variable: TEXT (BINARY columns are made only
//     by code, never in Access's designer);
//   - a fixed column, by its length: 0 Yes/No (its value is its null-mask bit),
//     1 BYTE, 2 INTEGER, 4 LONG, 8 DOUBLE, 16 GUID, 17 NUMERIC, any other a
//     fixed-length TEXT. Of the types of one length the most common stands: a
//     SINGLE is read as the LONG of its bytes, a date as the DOUBLE of its bytes,
//     and the report says so; whether eight bytes hold currency amounts their
//     values tell (read/amount_columns.h).
#pragma once

#include "jet/database.h"
#include "jet/format.h"
#include "jet/read/read_losses.h"

namespace jet {

// Gives each column of `table` (definition read) whose type code no engine writes
// the type its descriptor tells, in the columns and in the definition the copy is
// written from, recording each in `losses`.
void restoreColumnTypes(const Format& f, Table& table, LossList& losses);

// The same for a type code the long-value list contradicts (its numbers settled,
// read/table_definition.cc): every MEMO and OLE column, and only those, has its
// entry there, and its descriptor states no length. A column typed otherwise whose
// descriptor is a long value's, named by the list's one entry that names no MEMO
// or OLE column while every such column has its own, takes the long-value type its
// descriptor tells; a MEMO or OLE column the list leaves out, whose descriptor
// states a length, while every entry names a MEMO or OLE column, takes the type of
// its storage. A list that disagrees in any other way is left to tell nothing.
void restoreLongValueTypes(const Format& f, Table& table, LossList& losses);

// A decimal (NUMERIC) column holds 1 to 28 digits, of which at most all are
// decimals. A precision outside that is read as 28, which every value fits; a
// scale beyond the precision as none, the report saying its values may be off by a
// power of ten: the damage took the place of their decimal point.
void restoreNumericScales(const Format& f, Table& table, LossList& losses);

}  // namespace jet
