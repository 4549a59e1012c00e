/*
 * Takes a SmallVector with room for four elements inside and a std::vector through the same steps,
 * comparing size and contents after each.
 */
#include "jet/format/small_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace jet {
namespace {

// Growing past the elements kept inside and shrinking back keeps what was written,
// as a std::vector does.
TEST(SmallVector, KeepsItsElementsAcrossTheInsideLimit) {
  SmallVector<uint32_t, 4> small;
  std::vector<uint32_t> model;
  auto same = [&](const char* step) {
    ASSERT_EQ(small.size(), model.size()) << step;
    for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(small[i], model[i]) << step << ", element " << i;
  };
  for (uint32_t v = 1; v <= 3; ++v) {
    small.push_back(v);
    model.push_back(v);
  }
  same("inside");
  // The value 4 still fits inside; pushing 5 is what moves the elements to the heap.
  for (uint32_t v = 4; v <= 9; ++v) {
    small.push_back(v * 10);
    model.push_back(v * 10);
  }
  same("past the inside");
  small.resize(2);
  model.resize(2);
  same("shrunk back inside");
  small.resize(6);
  model.resize(6);
  // Elements 2 to 5 are unspecified in SmallVector after growing, where std::vector zeroes them,
  // so both get values before the comparison.
  small[5] = model[5] = 77;
  for (size_t i = 2; i < 5; ++i) small[i] = model[i] = uint32_t(i);
  same("grown again");
  small.assign(12, 5);
  model.assign(12, 5);
  same("assigned");
  EXPECT_EQ(small.back(), 5u);
  small.clear();
  EXPECT_TRUE(small.empty());
}

}  // namespace
}  // namespace jet
