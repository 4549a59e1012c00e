#include "jet/read/row_reader.h"

#include <algorithm>
#include <cstring>

#include "jet/format/coding.h"
#include "jet/format/small_vector.h"
#include "jet/read/damage.h"

namespace jet {
namespace {

constexpr uint32_t kJumpSpan = 256;
// Access pads short rows: between the end of the variable data and the offset
// table lie at most a few bytes. More means the row's extent holds bytes of another
// row (its start or end is wrong).
constexpr uint32_t kMaxRowPadding = 8;

// The variable-column offsets of one row: inside it for any row a table can hold
// (at most 255 columns).
using VarOffsets = SmallVector<uint32_t, 257>;

struct RowLayout {
  uint32_t count = 0;       // stored column count
  const uint8_t* nullMask = nullptr;
  VarOffsets varOffsets;    // n + 1 entries, the last is eod
};

class RowDecoder {
 public:
  RowDecoder(const Format& f, const uint8_t* row, uint32_t length, const std::string& path, const RowWhere& where)
      : f_(f), row_(row), length_(length), path_(path), where_(where) {}

  RowLayout layout(bool hasVarColumns) {
    RowLayout l;
    need(f_.rowCountSize);
    l.count = field(0);
    uint32_t maskSize = (l.count + 7) / 8;
    need(f_.rowCountSize + maskSize);
    l.nullMask = row_ + length_ - maskSize;
    if (hasVarColumns) {
      if (f_.rowCountSize == 1) {
        jet3Offsets(maskSize, l.varOffsets);
      } else {
        jet4Offsets(maskSize, l.varOffsets);
      }
    }
    return l;
  }

 private:
  uint32_t field(uint32_t at) const { return f_.rowCountSize == 1 ? row_[at] : getU16(row_ + at); }

  void need(uint64_t bytes) const {
    if (bytes > length_) fail("needs " + std::to_string(bytes) + " bytes but holds " + std::to_string(length_));
  }

  [[noreturn]] void fail(const std::string& why) const { throwDamaged(path_, where_() + " " + why); }

  // Reversed u16 table ending just before n, which ends just before the null mask.
  void jet4Offsets(uint32_t maskSize, VarOffsets& offsets) {
    uint32_t nAt = length_ - maskSize - 2;
    uint32_t n = getU16(row_ + nAt);
    need(uint64_t(maskSize) + 2 + 2 * (uint64_t(n) + 1) + 2);
    offsets.resize(n + 1);
    for (uint32_t i = 0; i <= n; ++i) offsets[i] = getU16(row_ + nAt - 2 * (i + 1));
    checkOffsets(offsets, nAt - 2 * (n + 1));
  }

  void jet3Offsets(uint32_t maskSize, VarOffsets& offsets) {
    uint32_t nAt = length_ - maskSize - 1;
    uint32_t n = row_[nAt];
    uint32_t jumps = (length_ - 1) / kJumpSpan;
    need(uint64_t(maskSize) + 1 + jumps + n + 1 + 1);
    uint32_t firstAt = nAt - jumps - 1;  // var_offset[0]
    uint32_t eodAt = firstAt - n;
    // The jump count follows from the row length, so the last one can be a dummy
    // that no entry reaches: then eod lies below its 256-byte span.
    if (eodAt / kJumpSpan < jumps) --jumps;
    offsets.resize(n + 1);
    uint32_t consumed = 0;
    for (uint32_t i = 0; i <= n; ++i) {
      while (consumed < jumps && row_[nAt - 1 - consumed] == i) ++consumed;
      offsets[i] = row_[firstAt - i] + kJumpSpan * consumed;
    }
    checkOffsets(offsets, eodAt);
  }

  void checkOffsets(const VarOffsets& offsets, uint32_t tableStart) const {
    for (size_t i = 0; i < offsets.size(); ++i) {
      if (offsets[i] > tableStart || (i > 0 && offsets[i] < offsets[i - 1]) || offsets[i] < f_.rowCountSize) {
        fail("has a variable-column offset (" + std::to_string(offsets[i]) + ") outside its data");
      }
    }
    if (tableStart - offsets.back() > kMaxRowPadding) {
      fail("has its variable data end " + std::to_string(tableStart - offsets.back()) + " bytes before its offset table");
    }
  }

  const Format& f_;
  const uint8_t* row_;
  uint32_t length_;
  const std::string& path_;
  const RowWhere& where_;
};

bool present(const RowLayout& l, uint16_t number) {
  return number < l.count && (l.nullMask[number / 8] & (1u << (number % 8))) != 0;
}

// A row whose counts exceed its table's definition, or whose fixed columns reach
// into its variable data, was not written as a row of this table. A row keeps room
// for each fixed column its column count covers, NULL or not.
void checkLayout(const Format& format, const Table& table, const RowLayout& l, uint32_t length,
                 const std::string& path, const RowWhere& where) {
  if (l.count > table.maxCols) {
    throwDamaged(path, where() + " claims " + std::to_string(l.count) + " columns, more than its table has ever had (" +
                           std::to_string(table.maxCols) + ")");
  }
  if (!l.varOffsets.empty() && l.varOffsets.size() - 1 > table.numVar) {
    throwDamaged(path, where() + " claims " + std::to_string(l.varOffsets.size() - 1) +
                           " variable columns, more than its table has (" + std::to_string(table.numVar) + ")");
  }
  uint32_t fixedEnd = format.rowCountSize;
  for (const Column& c : table.columns) {
    if (c.fixed() && c.type != kTypeBoolean && c.numberInFile() < l.count) {
      fixedEnd = std::max<uint32_t>(fixedEnd, format.rowCountSize + c.fixedOffsetInFile() + c.length);
    }
  }
  uint32_t varStart = l.varOffsets.empty() ? length - (l.count + 7) / 8 : l.varOffsets.front();
  if (fixedEnd > varStart) {
    throwDamaged(path, where() + " has fixed columns reaching to byte " + std::to_string(fixedEnd) +
                           ", past the start of its other data (" + std::to_string(varStart) + ")");
  }
}

// A value no writer stores: longer than its column (when the definition gives a
// length).
void checkValue(const Column& c, uint32_t size, const std::string& path, const RowWhere& where) {
  if ((c.type == kTypeText || c.type == kTypeBinary) && c.length != 0 && size > c.length) {
    throwDamaged(path, where() + " holds " + std::to_string(size) + " bytes in its column '" + c.name +
                           "', which holds at most " + std::to_string(c.length));
  }
  // A number, date or GUID kept among the variable columns still has its type's size.
  const size_t typeSize = storedSize(c.type);
  if (!c.fixed() && typeSize != 0 && size != typeSize) {
    throwDamaged(path, where() + " holds " + std::to_string(size) + " bytes in its column '" + c.name +
                           "', whose type takes " + std::to_string(typeSize));
  }
}

// Storage a row keeps from value to value, as much as a large long value took:
// above it, a row decoded into again gives the memory back, so that the next large
// value is not read in beside the last one's.
constexpr size_t kKeptValueCapacity = size_t(1) << 20;

void releaseLarge(Value& v) {
  if (v.bytes.capacity() > kKeptValueCapacity) std::vector<uint8_t>().swap(v.bytes);
}

void setNull(Value& v) {
  releaseLarge(v);
  v.null = true;
  v.bytes.clear();
}

void setValue(Value& v, const uint8_t* bytes, size_t n) {
  releaseLarge(v);
  v.null = false;
  v.bytes.resize(n);
  copyValueBytes(v.bytes.data(), bytes, n);
}

}  // namespace

Row decodeRow(const Format& format, const Table& table, const uint8_t* row, uint32_t length,
              const std::string& path, const std::string& where) {
  return decodeRow(format, table, row, length, path, [&] { return where; });
}

Row decodeRow(const Format& format, const Table& table, const uint8_t* row, uint32_t length,
              const std::string& path, const RowWhere& where) {
  Row out;
  decodeRowInto(format, table, row, length, path, where, out);
  return out;
}

void decodeRowInto(const Format& format, const Table& table, const uint8_t* row, uint32_t length,
                   const std::string& path, const RowWhere& where, Row& out) {
  RowLayout l = RowDecoder(format, row, length, path, where).layout(table.numVar > 0);
  checkLayout(format, table, l, length, path, where);
  out.id = RowPointer{};
  out.columnCount = uint16_t(l.count);
  out.values.resize(table.columns.size());
  const uint32_t varCount = l.varOffsets.empty() ? 0 : uint32_t(l.varOffsets.size() - 1);
  const uint32_t varEnd = l.varOffsets.empty() ? length : l.varOffsets.back();
  // Each value is set in place: a row decoded into again keeps its storage.
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const Column& c = table.columns[i];
    Value& v = out.values[i];
    v.longField = false;
    if (c.type == kTypeBoolean) {
      const uint8_t yes = present(l, c.numberInFile()) ? 1 : 0;
      setValue(v, &yes, 1);
      continue;
    }
    uint32_t start = 0, end = 0;
    if (!present(l, c.numberInFile())) {
      setNull(v);
      continue;
    }
    if (c.fixed()) {
      start = format.rowCountSize + c.fixedOffsetInFile();
      end = start + c.length;
    } else {
      const uint16_t slot = c.varIndexInFile();
      if (slot >= varCount) {
        setNull(v);
        continue;
      }
      start = l.varOffsets[slot];
      end = l.varOffsets[slot + 1];
    }
    if (end > varEnd || end > length) {
      throwDamaged(path, where() + " has its column '" + c.name + "' reaching past the row's data");
    }
    checkValue(c, end - start, path, where);
    setValue(v, row + start, end - start);
  }
}

}  // namespace jet
