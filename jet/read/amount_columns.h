// Whether the eight-byte columns whose damaged type was read as DOUBLE hold
// currency amounts. An amount is a count of ten-thousandths in 64 bits: read as a
// double, its bytes have no exponent (too small a number for anyone to have
// written) or are no number at all (a negative amount), where a double or a date
// has an exponent. The values of the table's first rows tell.
#pragma once

#include "jet/database.h"
#include "jet/read/read_losses.h"

namespace jet {

class PageSource;

// For each column of table.typesToSettle (its data pages found, not yet scanned):
// CURRENCY when every non-zero value of the first rows has the bytes of an amount,
// in the columns and the definition the copy is written from, recorded in `losses`.
void settleAmountColumns(const PageSource& pages, Table& table, LossList& losses);

}  // namespace jet
