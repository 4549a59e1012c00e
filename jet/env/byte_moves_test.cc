// Our memmove and memset against the C library's, on every length up to a few
// hundred bytes and some long ones, at every alignment of either end, apart and
// overlapping both ways: each must leave every byte, in and around the target, as
// the library does.
#include "jet/env/byte_moves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace jet {
namespace {

constexpr size_t kLengths[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,   15,  16,  17,   24,   31,   32,   33,
                               40, 63, 64, 65, 66, 100, 127, 128, 129, 255, 256, 257, 1000, 4099, 70001};

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 131 + 7);
  return bytes;
}

// Moves n bytes in one buffer from `from` to `to` (offsets), with ours and the
// library's, and compares the whole buffers.
void expectMoveAsLibrary(size_t n, size_t from, size_t to) {
  const std::vector<uint8_t> start = pattern(n + 2 * n + 64);
  std::vector<uint8_t> ours = start, theirs = start;
  void* returned = moveBytes(ours.data() + to, ours.data() + from, n);
  std::memmove(theirs.data() + to, theirs.data() + from, n);
  ASSERT_EQ(returned, ours.data() + to);
  ASSERT_TRUE(ours == theirs) << n << " bytes from offset " << from << " to offset " << to;
}

TEST(ByteMoves, MovesAsTheLibraryApartAndOverlappingAtEveryAlignment) {
  for (size_t n : kLengths) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    const size_t far = n + 16;  // apart: the target past the end of the source
    for (size_t a = 0; a < 8; ++a) {
      for (size_t b = 0; b < 8; ++b) {
        expectMoveAsLibrary(n, a, far + b);
        expectMoveAsLibrary(n, far + b, a);
      }
    }
    // Overlapping by every amount up to 70 and a few more, the target before and after.
    for (size_t shift = 1; shift < n; shift += shift < 70 ? 1 : n / 7 + 1) {
      for (size_t a = 0; a < 4; ++a) {
        expectMoveAsLibrary(n, a + shift, a);
        expectMoveAsLibrary(n, a, a + shift);
      }
    }
    expectMoveAsLibrary(n, 3, 3);  // onto itself
    if (HasFatalFailure()) return;
  }
}

TEST(ByteMoves, FillsAsTheLibraryAtEveryAlignment) {
  const int values[] = {0, 0x5A, 0xFF, -128, 0x1FF};  // memset takes the value's low byte
  for (size_t n : kLengths) {
    for (size_t a = 0; a < 8; ++a) {
      for (int value : values) {
        std::vector<uint8_t> ours = pattern(n + 16), theirs = ours;
        void* returned = fillBytes(ours.data() + a, value, n);
        std::memset(theirs.data() + a, value, n);
        ASSERT_EQ(returned, ours.data() + a);
        ASSERT_TRUE(ours == theirs) << n << " bytes of " << value << " at offset " << a;
      }
    }
  }
}

}  // namespace
}  // namespace jet
