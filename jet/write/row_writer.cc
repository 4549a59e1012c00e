#include "jet/write/row_writer.h"

#include <algorithm>

#include "jet/error.h"
#include "jet/format/coding.h"
#include "jet/format/small_vector.h"

namespace jet {
namespace {

bool present(const Column& column, const Value& field) {
  if (column.type == kTypeBoolean) return !field.null && !field.bytes.empty() && field.bytes[0] != 0;
  return !field.null;
}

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

template <class Fields>
void nullMask(const Table& table, const Fields& fields, Mask& mask) {
  mask.assign((table.maxCols + 7) / 8, uint8_t(0));
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const Column& column = table.columns[i];
    if (column.number < table.maxCols && present(column, field(fields, i))) mask[column.number / 8] |= uint8_t(1u << (column.number % 8));
  }
}

// The row up to the end of the variable data, and where each variable slot starts.
struct RowBody {
  std::vector<uint8_t>& bytes;
  Starts varStarts;  // numVar starts, then the end of the data
};

// Room for the whole row at once: variable data, offsets (Jet 3 jump entries
// included), count and mask, so that the row is allocated once.
template <class Fields>
size_t rowCapacity(const Format& format, const Table& table, const Fields& fields, size_t fixedLength) {
  size_t data = 0;
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (!table.columns[i].fixed() && !field(fields, i).null) data += field(fields, i).bytes.size();
  size_t tail = (table.numVar + 2) * 2 + (table.maxCols + 7) / 8;
  return format.rowCountSize + fixedLength + data + tail + (data + fixedLength) / 256 + 1;
}

template <class Fields>
void writeBody(const Format& format, const Table& table, const Fields& fields, RowBody& body) {
  const uint32_t fixedLength = fixedAreaLength(table);
  body.bytes.reserve(rowCapacity(format, table, fields, fixedLength));
  body.varStarts.clear();
  body.bytes.assign(format.rowCountSize + fixedLength, uint8_t(0));
  body.bytes[0] = uint8_t(table.maxCols);
  if (format.rowCountSize == 2) body.bytes[1] = uint8_t(table.maxCols >> 8);
  ByVarIndex byVarIndex;
  byVarIndex.assign(table.numVar, nullptr);
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const Column& column = table.columns[i];
    const Value& value = field(fields, i);
    if (column.type == kTypeBoolean || value.null) continue;
    if (column.fixed()) {
      // Anything but the column's own length would be stored as another value.
      if (value.bytes.size() != column.length) refuseFixedValue(table, column, value);
      copyValueBytes(body.bytes.data() + format.rowCountSize + column.fixedOffset, value.bytes.data(),
                     value.bytes.size());
    } else if (column.varIndex < table.numVar) {
      byVarIndex[column.varIndex] = &value;
    }
  }
  for (const Value* value : byVarIndex) {
    body.varStarts.push_back(uint32_t(body.bytes.size()));
    if (value) body.bytes.insert(body.bytes.end(), value->bytes.begin(), value->bytes.end());
  }
  body.varStarts.push_back(uint32_t(body.bytes.size()));
}

void appendJet4Tail(RowBody& body, uint16_t numVar) {
  std::vector<uint8_t>& out = body.bytes;
  size_t at = out.size();
  out.resize(at + 2 * body.varStarts.size() + 2);
  for (size_t i = body.varStarts.size(); i-- > 0; at += 2) putU16(&out[at], uint16_t(body.varStarts[i]));
  putU16(&out[at], numVar);
}

// Jet 3 offsets are one byte; jump entry j names the first offset (eod included) at or
// beyond 256 x (j + 1), 0xFF when none does. Their number depends on the row length,
// which depends on their number, so it is found by iteration.
void appendJet3Tail(RowBody& body, uint16_t numVar, size_t maskSize) {
  const Starts& starts = body.varStarts;
  size_t jumps = 0;
  for (;;) {
    size_t length = body.bytes.size() + starts.size() + jumps + 1 + maskSize;
    size_t needed = (length - 1) / 256;
    if (needed == jumps) break;
    jumps = needed;
  }
  std::vector<uint8_t>& out = body.bytes;
  for (size_t i = starts.size(); i-- > 0;) out.push_back(uint8_t(starts[i]));
  for (size_t j = jumps; j-- > 0;) {
    auto reach = std::find_if(starts.begin(), starts.end(), [&](uint32_t s) { return s >= 256 * (j + 1); });
    out.push_back(reach == starts.end() ? uint8_t(0xFF) : uint8_t(reach - starts.begin()));
  }
  out.push_back(uint8_t(numVar));
}

template <class Fields>
void encodeRow(const Format& format, const Table& table, const Fields& fields, std::vector<uint8_t>& row) {
  RowBody body{row, {}};
  writeBody(format, table, fields, body);
  Mask mask;
  nullMask(table, fields, mask);
  if (table.numVar > 0) {
    if (format.rowCountSize == 2)
      appendJet4Tail(body, table.numVar);
    else
      appendJet3Tail(body, table.numVar, mask.size());
  }
  row.insert(row.end(), mask.begin(), mask.end());
}

}  // namespace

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
  encodeRow(format, table, fields, row);
}

void writeRowInto(const Format& format, const Table& table, const RowFields& fields, std::vector<uint8_t>& row) {
  encodeRow(format, table, fields, row);
}

}  // namespace jet
