// Rows of a table as stored on its data pages, decoded into one Value per column.
//
// Jet 4 row:  u16 column count | fixed area | variable data |
//             u16 eod | u16 var_offset[n-1] .. var_offset[0] | u16 n | null mask
// Jet 3 row:  the same with u8 fields, plus a jump table between var_offset[0] and
//             n: J = (row length - 1) / 256 bytes, entry j (reversed) = the first
//             var entry at or beyond 256*(j+1); the last may be a dummy.
// The null mask has one bit per column number (1 = present); a BOOLEAN's value is
// its bit. Columns numbered at or beyond the row's count are NULL (false).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jet/database.h"

namespace jet {

// Decodes the row bytes [row, row + length) of `table`. MEMO/OLE values hold the
// stored long-value field (12-byte header plus any inline data), which
// long_value_reader.h resolves. `where` names the row for failures. Throws kDamaged
// when any offset of the row points outside it, or the row's counts or layout do
// not fit the table's definition (bytes that are no row of this table).
Row decodeRow(const Format& format, const Table& table, const uint8_t* row, uint32_t length,
              const std::string& path, const std::string& where);
// The same with the row's name made only when a failure needs it.
using RowWhere = std::function<std::string()>;
Row decodeRow(const Format& format, const Table& table, const uint8_t* row, uint32_t length,
              const std::string& path, const RowWhere& where);
// The same into `out`, whose storage is reused: a reader going through many rows
// allocates only when a value outgrows the one decoded there before.
void decodeRowInto(const Format& format, const Table& table, const uint8_t* row, uint32_t length,
                   const std::string& path, const RowWhere& where, Row& out);

}  // namespace jet
