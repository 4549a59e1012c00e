#include "jet/format/index_key.h"

#include <algorithm>

#include "jet/format/text_index_codes.h"

namespace jet {
namespace {

constexpr uint8_t kAscendingValue = 0x7F;
constexpr uint8_t kDescendingValue = 0x80;
constexpr uint8_t kAscendingNull = 0x00;
constexpr uint8_t kDescendingNull = 0xFF;
constexpr size_t kBinaryGroup = 8;
constexpr uint8_t kBinaryMore = 0x09;

// The general binary form; `invert` applies the descending inversion to the data
// groups and the final length but not to the continuation markers.
std::vector<uint8_t> generalBinary(const std::vector<uint8_t>& data, bool invert) {
  const uint8_t mask = invert ? 0xFF : 0x00;
  std::vector<uint8_t> out;
  size_t pos = 0;
  do {
    size_t n = std::min(kBinaryGroup, data.size() - pos);
    for (size_t i = 0; i < kBinaryGroup; ++i) out.push_back(uint8_t((i < n ? data[pos + i] : 0) ^ mask));
    pos += n;
    out.push_back(pos < data.size() ? kBinaryMore : uint8_t(n ^ mask));
  } while (pos < data.size());
  return out;
}

// GUIDs are stored with their first three fields little-endian; keys use the
// order of the printed form.
std::vector<uint8_t> canonicalGuid(const std::vector<uint8_t>& s) {
  return {s[3], s[2], s[1], s[0], s[5], s[4], s[7], s[6],
          s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15]};
}

// Stored NUMERIC: sign byte (0x80 negative), then four u32 little-endian words,
// most significant first. Key: sign byte, magnitude big-endian.
std::vector<uint8_t> numeric(const std::vector<uint8_t>& s, bool ascending) {
  bool negative = (s[0] & 0x80) != 0;
  std::vector<uint8_t> out{uint8_t(negative ? 0x00 : 0xFF)};
  for (size_t w = 0; w < 4; ++w) {
    for (size_t i = 4; i-- > 0;) out.push_back(s[1 + 4 * w + i]);
  }
  // Ascending: negatives inverted. Descending: positives inverted and negatives
  // not, which puts negatives in the engine's own (wrong) descending order.
  if (negative == ascending) {
    for (size_t i = 1; i < out.size(); ++i) out[i] = uint8_t(~out[i]);
  }
  return out;
}

// `stored` in reverse order, appended: a key's numbers are big-endian. Byte by
// byte, since a range insert of reverse iterators costs several times as much for
// the few bytes of a number.
void appendReversed(const std::vector<uint8_t>& stored, std::vector<uint8_t>& key) {
  for (size_t i = stored.size(); i-- > 0;) key.push_back(stored[i]);
}

// Little-endian stored integer -> big-endian with the sign bit flipped, appended.
void appendSignedInteger(const std::vector<uint8_t>& stored, std::vector<uint8_t>& key) {
  const size_t start = key.size();
  appendReversed(stored, key);
  if (key.size() > start) key[start] ^= 0x80;
}

// Little-endian stored IEEE value -> big-endian bits ordered as unsigned bytes, appended.
void appendFloatingPoint(const std::vector<uint8_t>& stored, std::vector<uint8_t>& key) {
  const size_t start = key.size();
  appendReversed(stored, key);
  if (key.size() == start) return;
  if (key[start] & 0x80) {
    for (size_t i = start; i < key.size(); ++i) key[i] = uint8_t(~key[i]);
  } else {
    key[start] ^= 0x80;
  }
}

void append(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& key) {
  key.insert(key.end(), bytes.begin(), bytes.end());
}

// The bytes after the flag byte of a non-NULL segment, appended to `key`; false when
// the value has no key. Fixed-size types go straight into the key: a key is made
// for every row of every index.
bool appendValueBytes(const DatabaseHeader& header, const Column& column, bool ascending, const Value& value,
                      std::vector<uint8_t>& key) {
  const size_t start = key.size();
  switch (column.type) {
    case kTypeBoolean:
      key.push_back(uint8_t(!value.bytes.empty() && value.bytes[0] ? 0x00 : 0xFF));
      break;
    case kTypeByte:
      key.insert(key.end(), value.bytes.begin(), value.bytes.end());
      break;
    case kTypeInteger:
    case kTypeLong:
    case kTypeMoney:
      appendSignedInteger(value.bytes, key);
      break;
    case kTypeSingle:
    case kTypeDouble:
    case kTypeDateTime:
      appendFloatingPoint(value.bytes, key);
      break;
    case kTypeGuid:
      if (value.bytes.size() != kGuidSize) return false;
      append(generalBinary(canonicalGuid(value.bytes), !ascending), key);
      return true;
    case kTypeBinary:
      append(generalBinary(value.bytes, !ascending), key);
      return true;
    case kTypeNumeric:
      if (value.bytes.size() != kNumericSize) return false;
      append(numeric(value.bytes, ascending), key);
      return true;
    case kTypeText:
    case kTypeMemo: {
      std::optional<std::vector<uint8_t>> text = encodeTextKey(header, column, value.bytes, ascending);
      if (!text) return false;
      append(*text, key);
      return true;
    }
    default:
      return false;
  }
  if (!ascending)
    for (size_t i = start; i < key.size(); ++i) key[i] = uint8_t(~key[i]);
  return true;
}

// Bytes after the flag byte of a non-NULL segment of `column`, or nullopt.
std::optional<size_t> valueLength(const DatabaseHeader& header, const Column& column, bool ascending,
                                  const uint8_t* p, size_t n) {
  switch (column.type) {
    case kTypeBoolean:
    case kTypeByte: return 1;
    case kTypeInteger: return 2;
    case kTypeLong:
    case kTypeSingle: return 4;
    case kTypeMoney:
    case kTypeDouble:
    case kTypeDateTime: return 8;
    case kTypeNumeric: return kNumericSize;
    case kTypeGuid:
    case kTypeBinary:
      for (size_t end = kBinaryGroup + 1; end <= n; end += kBinaryGroup + 1) {
        if (p[end - 1] != kBinaryMore) return end;
      }
      return std::nullopt;
    case kTypeText:
    case kTypeMemo: return textKeyLength(header.version, p, n, ascending);
    default: return std::nullopt;
  }
}

}  // namespace

bool appendKeySegment(const DatabaseHeader& header, const Column& column, bool ascending, const Value& value,
                      std::vector<uint8_t>& key) {
  if (value.null && column.type != kTypeBoolean) {
    key.push_back(ascending ? kAscendingNull : kDescendingNull);
    return true;
  }
  key.push_back(ascending ? kAscendingValue : kDescendingValue);
  return appendValueBytes(header, column, ascending, value, key);
}

bool appendIndexKey(const DatabaseHeader& header, const Table& table, const RealIndex& index, const Row& row,
                    std::vector<uint8_t>& key) {
  for (const IndexColumn& ic : index.columns) {
    size_t at = table.columnIndex(ic.column);
    if (at >= table.columns.size() || at >= row.values.size()) return false;
    if (!appendKeySegment(header, table.columns[at], ic.ascending, row.values[at], key)) return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> encodeIndexKey(const Format&, const DatabaseHeader& header,
                                                   const Table& table, const RealIndex& index,
                                                   const Row& row) {
  std::vector<uint8_t> key;
  if (!appendIndexKey(header, table, index, row, key)) return std::nullopt;
  return key;
}

bool keyEncodingExact(uint8_t columnType) {
  switch (columnType) {
    case kTypeBoolean:
    case kTypeByte:
    case kTypeInteger:
    case kTypeLong:
    case kTypeMoney:
    case kTypeSingle:
    case kTypeDouble:
    case kTypeDateTime:
    case kTypeGuid:
      return true;
    default:
      return false;
  }
}

bool keyableType(uint8_t columnType) {
  return keyEncodingExact(columnType) || columnType == kTypeBinary || columnType == kTypeNumeric ||
         columnType == kTypeText || columnType == kTypeMemo;
}

namespace {

// Calls `segment(start, length)` for each column's segment of `key`; false when the
// key is not one of `index`.
template <typename Segment>
bool forEachKeySegment(const DatabaseHeader& header, const Table& table, const RealIndex& index,
                       const std::vector<uint8_t>& key, const Segment& segment) {
  size_t pos = 0;
  for (const IndexColumn& ic : index.columns) {
    const Column* column = table.columnByNumber(ic.column);
    if (column == nullptr || pos >= key.size()) return false;
    uint8_t flag = key[pos];
    size_t length = 1;
    if (flag == (ic.ascending ? kAscendingValue : kDescendingValue)) {
      std::optional<size_t> n = valueLength(header, *column, ic.ascending, &key[pos + 1], key.size() - pos - 1);
      if (!n) return false;
      length += *n;
    } else if (flag != (ic.ascending ? kAscendingNull : kDescendingNull)) {
      return false;
    }
    if (pos + length > key.size()) return false;
    segment(pos, length);
    pos += length;
  }
  return pos == key.size();
}

}  // namespace

std::optional<std::vector<std::vector<uint8_t>>> splitIndexKey(const DatabaseHeader& header,
                                                               const Table& table,
                                                               const RealIndex& index,
                                                               const std::vector<uint8_t>& key) {
  std::vector<std::vector<uint8_t>> segments;
  if (!forEachKeySegment(header, table, index, key, [&](size_t start, size_t length) {
        segments.emplace_back(key.begin() + start, key.begin() + start + length);
      })) {
    return std::nullopt;
  }
  return segments;
}

bool indexKeyParses(const DatabaseHeader& header, const Table& table, const RealIndex& index,
                    const std::vector<uint8_t>& key) {
  return forEachKeySegment(header, table, index, key, [](size_t, size_t) {});
}

SegmentMade appendExactOrNearestSegment(const DatabaseHeader& header, const Column& column, bool ascending,
                                        const Value& value, std::vector<uint8_t>& key) {
  const size_t mark = key.size();
  if (appendKeySegment(header, column, ascending, value, key)) return SegmentMade::kExact;
  key.resize(mark);
  if (value.null || (column.type != kTypeText && column.type != kTypeMemo)) return SegmentMade::kNone;
  key.push_back(ascending ? kAscendingValue : kDescendingValue);
  const std::vector<uint8_t> text = nearestTextKey(header.version, value.bytes, ascending);
  key.insert(key.end(), text.begin(), text.end());
  return SegmentMade::kNearest;
}

}  // namespace jet
