#include "jet/write/row_writer.h"

#include <algorithm>

#include "jet/error.h"
#include "jet/format/coding.h"
#include "jet/format/small_vector.h"

namespace jet {
namespace {

[[noreturn]] void refuseFixedValue(const Table& table, const Column& column, const Value& field) {
  throw Error(kDamaged, "A value of column \"" + column.name + "\" of table \"" + table.name + "\" is " +
                            std::to_string(field.bytes.size()) + " bytes long where the column holds " +
                            std::to_string(column.length) + "; the copy cannot store it. Report this problem.");
}

// Working lists of one row, inside the writer's frame for any row a table can hold.
using Starts = SmallVector<uint32_t, 257>;
using Mask = SmallVector<uint8_t, 32>;
using ByVarIndex = SmallVector<const Value*, 256>;

// `Fields` gives the value of column i as fields[i], by value or by pointer.
const Value& field(const std::vector<Value>& fields, size_t i) { return fields[i]; }
const Value& field(const RowFields& fields, size_t i) { return *fields[i]; }

void appendJet4Tail(std::vector<uint8_t>& out, const Starts& starts, uint16_t numVar) {
  size_t at = out.size();
  out.resize(at + 2 * starts.size() + 2);
  for (size_t i = starts.size(); i-- > 0; at += 2) putU16(&out[at], uint16_t(starts[i]));
  putU16(&out[at], numVar);
}

// Jet 3 offsets are one byte; jump entry j names the first offset (eod included) at or
// beyond 256 x (j + 1), 0xFF when none does. Their number depends on the row length,
// which depends on their number, so it is found by iteration.
void appendJet3Tail(std::vector<uint8_t>& out, const Starts& starts, uint16_t numVar, size_t maskSize) {
  size_t jumps = 0;
  for (;;) {
    size_t length = out.size() + starts.size() + jumps + 1 + maskSize;
    size_t needed = (length - 1) / 256;
    if (needed == jumps) break;
    jumps = needed;
  }
  for (size_t i = starts.size(); i-- > 0;) out.push_back(uint8_t(starts[i]));
  for (size_t j = jumps; j-- > 0;) {
    auto reach = std::find_if(starts.begin(), starts.end(), [&](uint32_t s) { return s >= 256 * (j + 1); });
    out.push_back(reach == starts.end() ? uint8_t(0xFF) : uint8_t(reach - starts.begin()));
  }
  out.push_back(uint8_t(numVar));
}

}  // namespace

RowEncoder::RowEncoder(const Format& format, const Table& table)
    : format_(format), table_(table), fixedLength_(fixedAreaLength(table)) {
  for (uint32_t i = 0; i < table.columns.size(); ++i) {
    const Column& column = table.columns[i];
    if (column.number < table.maxCols)
      mask_.push_back({i, column.number, column.type == kTypeBoolean});
    if (column.type == kTypeBoolean) continue;
    if (column.fixed()) {
      fixed_.push_back({i, column.fixedOffset, column.length});
    } else {
      variable_.push_back({i, column.varIndex});
    }
  }
}

template <class Fields>
void RowEncoder::encodeInto(const Fields& fields, std::vector<uint8_t>& row) const {
  const Table& table = table_;
  const size_t count = format_.rowCountSize;
  size_t data = 0;
  for (const Variable& v : variable_)
    if (!field(fields, v.index).null) data += field(fields, v.index).bytes.size();
  const size_t maskSize = (table.maxCols + 7) / 8;
  const size_t tail = (table.numVar + 2) * 2 + maskSize;
  // Room for the whole row at once: variable data, offsets (Jet 3 jump entries
  // included), count and mask, so that the row is allocated once.
  row.reserve(count + fixedLength_ + data + tail + (data + fixedLength_) / 256 + 1);
  row.assign(count + fixedLength_, uint8_t(0));
  row[0] = uint8_t(table.maxCols);
  if (count == 2) row[1] = uint8_t(table.maxCols >> 8);
  for (const Fixed& f : fixed_) {
    const Value& value = field(fields, f.index);
    if (value.null) continue;
    // Anything but the column's own length would be stored as another value.
    if (value.bytes.size() != f.length) refuseFixedValue(table, table.columns[f.index], value);
    copyValueBytes(row.data() + count + f.offset, value.bytes.data(), value.bytes.size());
  }
  ByVarIndex byVarIndex;
  byVarIndex.assign(table.numVar, nullptr);
  for (const Variable& v : variable_) {
    const Value& value = field(fields, v.index);
    if (!value.null && v.varIndex < table.numVar) byVarIndex[v.varIndex] = &value;
  }
  Starts starts;
  for (const Value* value : byVarIndex) {
    starts.push_back(uint32_t(row.size()));
    if (value) row.insert(row.end(), value->bytes.begin(), value->bytes.end());
  }
  starts.push_back(uint32_t(row.size()));
  Mask mask;
  mask.assign(maskSize, uint8_t(0));
  for (const MaskBit& m : mask_) {
    const Value& value = field(fields, m.index);
    const bool present = m.boolean ? !value.null && !value.bytes.empty() && value.bytes[0] != 0 : !value.null;
    if (present) mask[m.number / 8] |= uint8_t(1u << (m.number % 8));
  }
  if (table.numVar > 0) {
    if (count == 2)
      appendJet4Tail(row, starts, table.numVar);
    else
      appendJet3Tail(row, starts, table.numVar, mask.size());
  }
  row.insert(row.end(), mask.begin(), mask.end());
}

void RowEncoder::encode(const RowFields& fields, std::vector<uint8_t>& row) const { encodeInto(fields, row); }
void RowEncoder::encode(const std::vector<Value>& fields, std::vector<uint8_t>& row) const { encodeInto(fields, row); }

uint32_t fixedAreaLength(const Table& table) {
  uint32_t end = 0;
  for (const Column& column : table.columns)
    if (column.fixed() && column.type != kTypeBoolean) end = std::max<uint32_t>(end, column.fixedOffset + column.length);
  return end;
}

std::vector<uint8_t> writeRow(const Format& format, const Table& table, const std::vector<Value>& fields) {
  std::vector<uint8_t> row;
  writeRowInto(format, table, fields, row);
  return row;
}

void writeRowInto(const Format& format, const Table& table, const std::vector<Value>& fields,
                  std::vector<uint8_t>& row) {
  RowEncoder(format, table).encode(fields, row);
}

void writeRowInto(const Format& format, const Table& table, const RowFields& fields, std::vector<uint8_t>& row) {
  RowEncoder(format, table).encode(fields, row);
}

}  // namespace jet
