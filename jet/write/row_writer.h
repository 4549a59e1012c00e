// Encodes one row of a table in the stored layout of its Jet version. The row always
// has the table's full column count (max_cols), a complete fixed area (null and
// deleted fixed columns as zero bytes), one variable-offset entry per variable slot
// (deleted columns as empty entries) and the null mask; Jet 3 rows also carry the
// jump table that extends their one-byte offsets past 255.
//
//   Jet4: [u16 count][fixed][var data][u16 eod][u16 var_offset n-1 .. 0][u16 n][null mask]
//   Jet3: [u8 count][fixed][var data][u8 eod][u8 var_offset n-1 .. 0][jump J-1 .. 0][u8 n][null mask]
#pragma once

#include <cstdint>
#include <vector>

#include "jet/database.h"
#include "jet/format/small_vector.h"

namespace jet {

// Returns the stored row. `fields` is parallel to table.columns: the bytes each
// column stores in the row (for MEMO/OLE the long-value field, see
// long_value_writer.h), null for NULL; a boolean is true when present with a non-zero
// first byte.
std::vector<uint8_t> writeRow(const Format& format, const Table& table, const std::vector<Value>& fields);
// The same into `row`, whose storage is reused.
void writeRowInto(const Format& format, const Table& table, const std::vector<Value>& fields,
                  std::vector<uint8_t>& row);
// The same with each field where the caller keeps it: a row is stored from the
// values it was read into, with no copy of them.
using RowFields = std::vector<const Value*>;
void writeRowInto(const Format& format, const Table& table, const RowFields& fields, std::vector<uint8_t>& row);

// Length of the fixed area: the end of the last live fixed column.
uint32_t fixedAreaLength(const Table& table);

// The same encoding for many rows of one table: what it needs of each column is
// worked out once, so that a row costs one pass over a short list per part of the
// row rather than several over the table's columns.
class RowEncoder {
 public:
  // `format` and `table` must outlive the encoder.
  RowEncoder(const Format& format, const Table& table);
  void encode(const RowFields& fields, std::vector<uint8_t>& row) const;
  void encode(const std::vector<Value>& fields, std::vector<uint8_t>& row) const;

 private:
  struct Fixed {
    uint32_t index;  // in table.columns
    uint16_t offset, length;
  };
  struct Variable {
    uint32_t index;
    uint16_t varIndex;
  };
  struct MaskBit {
    uint32_t index;
    uint16_t number;
    bool boolean;  // present when set, not when not NULL
  };
  template <class Fields>
  void encodeInto(const Fields& fields, std::vector<uint8_t>& row) const;

  const Format& format_;
  const Table& table_;
  uint32_t fixedLength_;
  SmallVector<Fixed, 64> fixed_;         // the fixed columns but booleans, in column order
  SmallVector<Variable, 64> variable_;   // the variable columns, in column order
  SmallVector<MaskBit, 64> mask_;        // the columns with a bit in the null mask
};

}  // namespace jet
