// The field a row holds for a MEMO or OLE value, as the reader decodes it and the
// writer builds it:
//   u32 length (low 30 bits) | kind (top 2 bits)
//   row pointer of the (first) LVAL row, 0 when inline
//   u32 unknown, written as 0
// followed by the data itself when the value is inline. A chain row starts with the
// row pointer of the next piece (0 in the last).
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

inline constexpr size_t kLongValueFieldSize = 12;
inline constexpr uint32_t kLongValueLengthMask = 0x3FFFFFFF;
inline constexpr uint32_t kLongValueInline = 0x80000000;
inline constexpr uint32_t kLongValueSingleRow = 0x40000000;
inline constexpr uint32_t kLongValueChain = 0x00000000;

// The length of the value a field of at least kLongValueFieldSize bytes stores.
inline uint32_t storedLongValueLength(const uint8_t* field) {
  return (uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 | uint32_t(field[3]) << 24) &
         kLongValueLengthMask;
}

}  // namespace jet
