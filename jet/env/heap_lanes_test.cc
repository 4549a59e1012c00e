#include "jet/env/heap_lanes.h"

#include <gtest/gtest.h>

#include <set>

namespace jet {
namespace {

TEST(HeapLanes, AThreadTakesTheLowestLaneNobodyHoldsAndAnEndedOnesLaneIsTakenAgain) {
  HeapLanes lanes;
  EXPECT_EQ(lanes.take(), 0u) << "the program's own thread";
  EXPECT_EQ(lanes.take(), 1u);
  EXPECT_EQ(lanes.take(), 2u);
  lanes.give(1);
  EXPECT_EQ(lanes.take(), 1u) << "the lane of a thread that ended";
  EXPECT_EQ(lanes.take(), 3u);
}

TEST(HeapLanes, WithEveryLaneHeldThreadsShareTheLanesButTheProgramsAndGiveNoneBack) {
  HeapLanes lanes;
  for (unsigned k = 0; k < HeapLanes::kLanes; ++k) ASSERT_EQ(lanes.take(), k);
  std::set<unsigned> sharedLanes;
  for (unsigned k = 0; k < HeapLanes::kLanes - 1; ++k) {
    const unsigned shared = lanes.take();
    EXPECT_GE(shared, HeapLanes::kLanes);
    sharedLanes.insert(shared % HeapLanes::kLanes);
    lanes.give(shared);
  }
  EXPECT_EQ(sharedLanes.size(), HeapLanes::kLanes - 1) << "spread over the lanes";
  EXPECT_EQ(sharedLanes.count(0), 0u) << "the program's lane is its own";
  EXPECT_GE(lanes.take(), HeapLanes::kLanes) << "a shared lane given back is still its holder's";
  lanes.give(4);
  EXPECT_EQ(lanes.take(), 4u);
}

}  // namespace
}  // namespace jet
