#include "jet/env/byte_moves.h"

#include <cstdint>

#if !defined(__i386__) && !defined(__x86_64__)
#error "byte_moves.cc is written for x86"
#endif

namespace jet {
namespace {

// Loads and stores of any alignment that the compiler never turns into a call of
// memcpy, which here would be this file calling itself.
typedef uint64_t __attribute__((may_alias, aligned(1))) U64;
typedef uint32_t __attribute__((may_alias, aligned(1))) U32;
typedef uint16_t __attribute__((may_alias, aligned(1))) U16;

template <typename T>
T load(const unsigned char* p) {
  return *reinterpret_cast<const T*>(p);
}
template <typename T>
void store(unsigned char* p, T v) {
  *reinterpret_cast<T*>(p) = v;
}

// n from 0 to 16: the first and the last word of the block, which may overlap.
void moveUpTo16(unsigned char* d, const unsigned char* s, size_t n) {
  if (n >= 8) {
    const uint64_t a = load<U64>(s), b = load<U64>(s + n - 8);
    store<U64>(d, a);
    store<U64>(d + n - 8, b);
  } else if (n >= 4) {
    const uint32_t a = load<U32>(s), b = load<U32>(s + n - 4);
    store<U32>(d, a);
    store<U32>(d + n - 4, b);
  } else if (n >= 2) {
    const uint16_t a = load<U16>(s), b = load<U16>(s + n - 2);
    store<U16>(d, a);
    store<U16>(d + n - 2, b);
  } else if (n == 1) {
    *d = *s;
  }
}

// n from 17 to 64: the first and the last 16 or 32 bytes.
void moveUpTo64(unsigned char* d, const unsigned char* s, size_t n) {
  if (n <= 32) {
    const uint64_t a = load<U64>(s), b = load<U64>(s + 8);
    const uint64_t y = load<U64>(s + n - 16), z = load<U64>(s + n - 8);
    store<U64>(d, a);
    store<U64>(d + 8, b);
    store<U64>(d + n - 16, y);
    store<U64>(d + n - 8, z);
    return;
  }
  const uint64_t a = load<U64>(s), b = load<U64>(s + 8), c = load<U64>(s + 16), e = load<U64>(s + 24);
  const uint64_t w = load<U64>(s + n - 32), x = load<U64>(s + n - 24), y = load<U64>(s + n - 16),
                 z = load<U64>(s + n - 8);
  store<U64>(d, a);
  store<U64>(d + 8, b);
  store<U64>(d + 16, c);
  store<U64>(d + 24, e);
  store<U64>(d + n - 32, w);
  store<U64>(d + n - 24, x);
  store<U64>(d + n - 16, y);
  store<U64>(d + n - 8, z);
}

void forwards(unsigned char* d, const unsigned char* s, size_t n) {
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

// The target starts inside the source: from the end down, 8 bytes at a time, the
// first 8 or fewer last.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void backwards(unsigned char* d,
                                                                             const unsigned char* s, size_t n) {
  while (n >= 8) {
    n -= 8;
    store<U64>(d + n, load<U64>(s + n));
  }
  moveUpTo16(d, s, n);
}

}  // namespace

void* moveBytes(void* to, const void* from, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (n <= 16) {
    moveUpTo16(d, s, n);
  } else if (n <= 64) {
    moveUpTo64(d, s, n);
  } else if (uintptr_t(d) - uintptr_t(s) >= n) {
    forwards(d, s, n);  // the target ends before the source, or starts past its end
  } else {
    backwards(d, s, n);
  }
  return to;
}

void* fillBytes(void* to, int value, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const uint8_t byte = uint8_t(value);
  if (n <= 16) {
    const uint64_t word = 0x0101010101010101ull * byte;
    if (n >= 8) {
      store<U64>(d, word);
      store<U64>(d + n - 8, word);
    } else if (n >= 4) {
      store<U32>(d, uint32_t(word));
      store<U32>(d + n - 4, uint32_t(word));
    } else if (n >= 2) {
      store<U16>(d, uint16_t(word));
      store<U16>(d + n - 2, uint16_t(word));
    } else if (n == 1) {
      *d = byte;
    }
    return to;
  }
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(byte) : "memory");
  return to;
}

}  // namespace jet
