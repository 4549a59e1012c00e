// Index keys: the bytes an index entry holds for a row, one segment per key column
// in the index's column order. A segment is a flag byte (0x7F ascending, 0x80
// descending; 0x00 / 0xFF for NULL in ascending / descending columns) followed by
// the value's bytes in an order-preserving, big-endian form; descending columns
// store those bytes inverted. Text segments come from text_index_codes.h.
//
// Value bytes (ascending):
//   BYTE                     the byte
//   INTEGER, LONG, MONEY     big-endian two's complement, sign bit flipped
//   SINGLE, DOUBLE, DATETIME big-endian IEEE bits; sign clear: sign bit set,
//                            sign set: every bit inverted
//   BOOLEAN                  never NULL: 0x00 true, 0xFF false
//   GUID, BINARY             "general binary": 8-byte groups, each followed by 0x09
//                            while more data follows; the last group zero-padded
//                            and followed by its length (descending: groups and
//                            length inverted, the 0x09 markers not)
//   NUMERIC                  sign byte (0xFF positive, 0x00 negative) and the
//                            16-byte magnitude big-endian, inverted when negative
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "jet/database.h"
#include "jet/format.h"
#include "jet/header.h"

namespace jet {

// Encodes `row`'s key for `index` of `table`. Returns std::nullopt when a text
// column's value cannot be encoded by our text encoder (a character we have no
// code for, or a collation other than the General one).
std::optional<std::vector<uint8_t>> encodeIndexKey(const Format& format, const DatabaseHeader& header,
                                                   const Table& table, const RealIndex& index,
                                                   const Row& row);

// The same appended to `key`; false (with `key` left part-written) where the other
// gives std::nullopt. Making many keys into one buffer allocates only as it grows.
bool appendIndexKey(const DatabaseHeader& header, const Table& table, const RealIndex& index, const Row& row,
                    std::vector<uint8_t>& key);

// The segment of one key column for `value`, appended to `key`; false (with `key`
// left part-written) where the value has no key we can make.
bool appendKeySegment(const DatabaseHeader& header, const Column& column, bool ascending, const Value& value,
                      std::vector<uint8_t>& key);
// The segment appendKeySegment makes, or where it cannot, for a non-NULL TEXT or
// MEMO value, the segment of its nearest key (nearestTextKey), appended to `key`;
// which of them was made, or kNone (with `key` as it was).
enum class SegmentMade { kNone, kExact, kNearest };
SegmentMade appendExactOrNearestSegment(const DatabaseHeader& header, const Column& column, bool ascending,
                                        const Value& value, std::vector<uint8_t>& key);

// Whether an index can key a column of this type at all (not OLE, nor a type code
// no engine writes).
bool keyableType(uint8_t columnType);

// Whether our encoding of this column type is known to equal the engine's for every
// value, so that keys made of such columns never need comparing with the source.
bool keyEncodingExact(uint8_t columnType);

// Splits a stored key of `index` into its segments (flag byte included), or returns
// std::nullopt when the bytes do not parse as the index's columns.
std::optional<std::vector<std::vector<uint8_t>>> splitIndexKey(const DatabaseHeader& header,
                                                               const Table& table,
                                                               const RealIndex& index,
                                                               const std::vector<uint8_t>& key);
// Whether splitIndexKey would split `key`, without making the segments.
bool indexKeyParses(const DatabaseHeader& header, const Table& table, const RealIndex& index,
                    const std::vector<uint8_t>& key);

}  // namespace jet
