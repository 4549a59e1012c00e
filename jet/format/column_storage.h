// Storage of its own for every column of a definition. A damaged definition may
// give two columns one number (one null-mask bit), fixed bytes that overlap or one
// slot of the variable-offset table.
// Their values in the file's rows are then read from the shared place, and agree
// with each other there; but a value set apart from the other (a long value read
// as NULL, a row the repair makes) cannot be stored, so the copy would read
// differently from what the model holds. Such a column keeps being read from where
// the file's rows hold it (Column::placeInFile), and the model and the copy give it
// a place of its own: a number no column, index or long-value list names, bytes
// after the fixed area, or a slot no column uses. A fixed column of a fixed-size
// type is stored in its type's size whatever length the definition gives, a
// column numbered beyond what a row can count (255 columns in Jet 3) gets a number
// it can, and a column put beyond any row is read where the order of the column
// numbers leaves a gap of its length. Where no column was deleted, a column put
// where another is stored (or in a variable slot past the table's count) is read
// where that order puts it when the others stand in it, and a column marked fixed
// or variable otherwise than it is stored gets the mark that puts every column in
// that order: only what cannot be told so is stored apart.
#pragma once

#include "jet/database.h"
#include "jet/read/read_losses.h"

namespace jet {

// Sets the length of each fixed column of a fixed-size type to its type's size,
// renumbers the columns no row can count, and moves each column of `table`
// (definition read) that shares its number, fixed bytes or variable slot with
// another to a place
// of its own, in the columns and in the definition the copy is written from,
// recording each change in `losses`. Of the columns on one number, the one the
// long-value list agrees with (it names the number exactly when the column holds
// long values) and the order of places (fixed offsets, variable slots) agree with
// keeps it; of overlapping fixed columns, the one of the lower number (as the
// definition gives it) keeps its bytes; of variable columns on one slot, the one
// of the lower number keeps it.
void separateColumnStorage(const Format& f, Table& table, LossList& losses);

}  // namespace jet
