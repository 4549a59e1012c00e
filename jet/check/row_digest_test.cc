// Both steps of the row digest, whichever one this build uses: the copy is trusted
// when its digests equal the source's, so any one byte of a value changed, at any
// place and for every length a value's last word can take, must change the digest.
#include "jet/check/row_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace jet {
namespace {

template <class Step>
class RowDigestStep : public ::testing::Test {};
using Steps = ::testing::Types<WideDigestStep, NarrowDigestStep>;
TYPED_TEST_SUITE(RowDigestStep, Steps);

template <class Step>
uint64_t digestOf(const std::vector<uint8_t>& bytes) {
  BasicDigest<Step> d;
  d.add(bytes.data(), bytes.size());
  return d.value();
}

// Every length a value's last word can take, and those about where long values
// start to go through several chains and where a chain's block ends.
std::vector<size_t> digestLengths() {
  std::vector<size_t> lengths;
  for (size_t length = 1; length <= 17; ++length) lengths.push_back(length);
  for (size_t length : {31, 32, 33, 63, 64, 65, 71, 72, 95, 96, 97, 103, 200}) lengths.push_back(length);
  return lengths;
}

TYPED_TEST(RowDigestStep, ChangesWithAnyByteAndWithTheLength) {
  for (size_t length : digestLengths()) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(0x41 + i);
    const uint64_t original = digestOf<TypeParam>(bytes);
    for (size_t at = 0; at < length; ++at) {
      for (uint8_t flip : {0x01, 0x80}) {
        std::vector<uint8_t> changed = bytes;
        changed[at] ^= flip;
        EXPECT_NE(digestOf<TypeParam>(changed), original) << "length " << length << ", byte " << at;
      }
    }
    EXPECT_NE(digestOf<TypeParam>(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)), original)
        << "length " << length << " shortened";
  }
}

// Pages or blocks of a long value put in another order must not digest alike: words
// that change places, next to each other or a chain's block apart.
TYPED_TEST(RowDigestStep, ChangesWhenWordsChangePlaces) {
  std::vector<uint8_t> bytes(200);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
  const uint64_t original = digestOf<TypeParam>(bytes);
  for (size_t apart : {8, 32, 64}) {
    for (size_t at = 0; at + apart + 8 <= bytes.size(); at += 8) {
      std::vector<uint8_t> swapped = bytes;
      std::swap_ranges(swapped.begin() + at, swapped.begin() + at + 8, swapped.begin() + at + apart);
      EXPECT_NE(digestOf<TypeParam>(swapped), original) << "words at " << at << " and " << at + apart;
    }
  }
}

// A step is a bijection of the state for a given word, so that one word changed
// always changes the digest: of many distinct words, or states, no two meet.
TYPED_TEST(RowDigestStep, NeverMapsTwoWordsOrTwoStatesToOne) {
  std::vector<uint64_t> inputs;
  for (uint64_t i = 0; i < 4096; ++i) {
    const uint64_t spread = i * 0x9E3779B97F4A7C15ull;
    for (uint64_t v : {i, i << 32, spread, spread >> 32}) inputs.push_back(v);
  }
  std::sort(inputs.begin(), inputs.end());
  inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
  std::vector<uint64_t> fromWords, fromStates;
  for (uint64_t v : inputs) {
    fromWords.push_back(TypeParam::next(0xCBF29CE484222325ull, v));
    fromStates.push_back(TypeParam::next(v, 0x0123456789ABCDEFull));
  }
  for (std::vector<uint64_t>* outcomes : {&fromWords, &fromStates}) {
    std::sort(outcomes->begin(), outcomes->end());
    EXPECT_EQ(std::unique(outcomes->begin(), outcomes->end()), outcomes->end());
  }
}

}  // namespace
}  // namespace jet
