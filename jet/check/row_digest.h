// The digest rows are compared by, source against copy, within one run: not a
// defence against an attacker. Eight bytes a step, a value's last bytes with their
// number, so that long values cost little. Each step is a bijection of the state
// for a given word, so that one word changed always changes the digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace jet {

// Rotate and multiply: four instructions a word on a 64-bit machine.
struct WideDigestStep {
  static uint64_t next(uint64_t state, uint64_t w) {
    const uint64_t x = state ^ w;
    return ((x << 29) | (x >> 35)) * 0x9E3779B97F4A7C15ull;
  }
};

// For the 32-bit build, which has no 64-bit multiply or rotate, and where the wide
// step is the engine's dearest: two 32-bit lanes, each taking half of the word and
// then the other lane, so that each depends on every byte. On a 64-bit machine the
// wide step costs less; in the 32-bit build this one does.
struct NarrowDigestStep {
  static uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
  static uint64_t next(uint64_t state, uint64_t w) {
    uint32_t a = rotl(uint32_t(state) ^ uint32_t(w), 15) * 0x9E3779B1u;
    uint32_t b = rotl(uint32_t(state >> 32) ^ uint32_t(w >> 32), 13) * 0x85EBCA77u;
    a ^= rotl(b, 7);
    b += a;
    return uint64_t(b) << 32 | a;
  }
};

template <class Step>
class BasicDigest {
 public:
  void add(const void* data, size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    if (n >= kLanesFrom) addLanes(p, n);
    for (; n >= 8; p += 8, n -= 8) word(load(p));
    if (n > 0) word(tail(p, n) ^ (uint64_t(n) << 56));
  }
  void add(const std::string& s) {
    add(s.data(), s.size());
    word(s.size());
  }
  void add(uint64_t v) { word(v); }
  uint64_t value() const { return hash_; }

 private:
  // The last n (1 to 7) bytes as a word, put together from loads of whole 1, 2 and
  // 4 bytes: bytes copied one by one into a word in memory and read back whole stall
  // the load until the stores are done, and a row's many short values each end so.
  static uint64_t tail(const uint8_t* p, size_t n) {
    switch (n) {
      case 1: return p[0];
      case 2: return load16(p);
      case 3: return load16(p) | uint64_t(p[2]) << 16;
      case 4: return load32(p);
      case 5: return load32(p) | uint64_t(p[4]) << 32;
      case 6: return load32(p) | uint64_t(load16(p + 4)) << 32;
      default: return load32(p) | uint64_t(load16(p + 4)) << 32 | uint64_t(p[6]) << 48;
    }
  }
  static uint64_t load16(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
  }
  static uint64_t load32(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
  // A long value goes through four chains at once, a word each in turn, which then
  // enter the digest as four words: one chain would wait on each step's multiply,
  // and long values are most of the bytes a database holds. One word changed
  // still changes its chain, and so the digest; blocks moved by a multiple of the
  // four words stay on their chain, whose order counts.
  static constexpr size_t kLanesFrom = 64;
  void addLanes(const uint8_t*& p, size_t& n) {
    uint64_t a = hash_ ^ 0x9E3779B97F4A7C15ull, b = hash_ ^ 0x3C6EF372FE94F82Aull;
    uint64_t c = hash_ ^ 0xDAA66D2C7DDF743Full, d = hash_ ^ 0x78DDE6E5FD29F054ull;
    for (; n >= 32; p += 32, n -= 32) {
      a = Step::next(a, load(p));
      b = Step::next(b, load(p + 8));
      c = Step::next(c, load(p + 16));
      d = Step::next(d, load(p + 24));
    }
    word(a);
    word(b);
    word(c);
    word(d);
  }
  static uint64_t load(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  void word(uint64_t w) { hash_ = Step::next(hash_, w); }
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

using Digest = BasicDigest<std::conditional_t<(UINTPTR_MAX > 0xFFFFFFFFu), WideDigestStep, NarrowDigestStep>>;

}  // namespace jet
