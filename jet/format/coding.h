// Byte codecs for the Jet file format. Jet stores integers little-endian everywhere
// except inside index entries, which are big-endian. These helpers never check
// bounds: callers check the span first (see ByteCursor in byte_cursor.h).
#pragma once

#include <cstdint>
#include <cstring>

namespace jet {

inline uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getU24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
inline uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t getU64(const uint8_t* p) { return uint64_t(getU32(p)) | (uint64_t(getU32(p + 4)) << 32); }
inline double getDouble(const uint8_t* p) {
  uint64_t bits = getU64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void putU16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void putU24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); }
inline void putU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

inline uint32_t getBE24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
inline uint32_t getBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void putBE24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); }
inline void putBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

// A row pointer as usage-map references, long values and overflow rows store it:
// byte 0 the row number, bytes 1-3 the page number.
struct RowPointer {
  uint32_t page = 0;
  uint8_t row = 0;
  bool operator==(const RowPointer& o) const { return page == o.page && row == o.row; }
  bool operator<(const RowPointer& o) const { return page != o.page ? page < o.page : row < o.row; }
};
inline RowPointer getRowPointer(const uint8_t* p) { return RowPointer{getU24(p + 1), p[0]}; }
inline void putRowPointer(uint8_t* p, RowPointer r) { p[0] = r.row; putU24(p + 1, r.page); }
// The same as index entries store it, so that its bytes sort as pointers do: the
// page number big-endian in bytes 0-2, then the row number.
inline RowPointer getIndexRowPointer(const uint8_t* p) { return RowPointer{getBE24(p), p[3]}; }
inline void putIndexRowPointer(uint8_t* p, RowPointer r) { putBE24(p, r.page); p[3] = r.row; }

// n bytes from `from` to `to`. Most stored values are numbers and dates of 4 or 8
// bytes: copies of a length the compiler knows, where one of a length known only at
// the call goes to the library.
inline void copyValueBytes(uint8_t* to, const uint8_t* from, size_t n) {
  switch (n) {
    case 0: break;
    case 4: std::memcpy(to, from, 4); break;
    case 8: std::memcpy(to, from, 8); break;
    default: std::memcpy(to, from, n); break;
  }
}

}  // namespace jet
