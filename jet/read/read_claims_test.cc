#include "jet/read/read_claims.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace jet {
namespace {

// The set answers as a std::set of the same slots does, whichever way it keeps them
// (a short list, blocks per page, a tree for pages no file reaches).
TEST(SlotSet, AnswersAsASetOfTheSameSlots) {
  const std::vector<std::vector<RowPointer>> cases = {
      {},
      {{5, 1}, {5, 1}, {5, 2}},
      // past the short list, with repeats on both sides of the move into blocks
      [] {
        std::vector<RowPointer> v;
        for (uint32_t i = 0; i < 200; ++i) v.push_back({3 + i % 70, uint8_t(i % 3)});
        return v;
      }(),
      // pages far past any file, and slot 255
      {{1u << 22, 0}, {1u << 22, 0}, {(1u << 22) + 1, 255}, {9, 255}, {9, 255}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SlotSet set;
    std::set<RowPointer> model;
    for (RowPointer at : cases[k]) {
      EXPECT_EQ(set.insert(at), model.insert(at).second) << "case " << k << ": page " << at.page << " row " << int(at.row);
    }
    EXPECT_EQ(set.size(), model.size()) << "case " << k;
    for (RowPointer at : cases[k]) EXPECT_TRUE(set.count(at)) << "case " << k;
    EXPECT_FALSE(set.count(RowPointer{2, 0})) << "case " << k;
    EXPECT_FALSE(set.count(RowPointer{(1u << 22) + 2, 0})) << "case " << k;
  }
}

}  // namespace
}  // namespace jet
