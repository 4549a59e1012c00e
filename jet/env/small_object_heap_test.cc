/*
 * Exercises the heap through allocate() and release() alone: contents and spacing across reuse,
 * the sharing of a size class, and a size too large to serve. Each test has its own heap, so
 * blocks freed in one cannot turn up in another.
 */
#include "jet/env/small_object_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace jet {
namespace {

struct Block {
  uint8_t* at;
  size_t size;
  uint8_t fill;
};

// Blocks of every size class and beyond, filled, some freed and taken again: each
// keeps its bytes, none overlaps another, each is aligned as the system's are.
TEST(SmallObjectHeap, BlocksKeepTheirBytesApartAcrossReuse) {
  SmallObjectHeap heap;
  std::vector<Block> live;
  auto take = [&](size_t size) {
    auto* p = static_cast<uint8_t*>(heap.allocate(size));
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
    // 31 is odd, so 256 blocks taken in a row get different fills, and a write into a neighbour
    // shows up below.
    const uint8_t fill = uint8_t(live.size() * 31 + 7);
    std::memset(p, fill, size);
    live.push_back({p, size, fill});
  };
  const size_t sizes[] = {0, 1, 7, 8, 9, 63, 64, 100, 511, 1023, 1024, 1025, 5000, 70000};
  for (int round = 0; round < 3; ++round) {
    for (size_t size : sizes)
      for (int k = 0; k < 40; ++k) ASSERT_NO_FATAL_FAILURE(take(size));
    // Free every other block, so that the next round takes them again.
    std::vector<Block> kept;
    for (size_t i = 0; i < live.size(); ++i) {
      if (i % 2) {
        heap.release(live[i].at);
      } else {
        kept.push_back(live[i]);
      }
    }
    live = std::move(kept);
  }
  for (const Block& b : live)
    for (size_t i = 0; i < b.size; ++i) ASSERT_EQ(b.at[i], b.fill) << "a block of " << b.size << " bytes changed";
  std::vector<std::pair<uint8_t*, uint8_t*>> extents;
  // An empty block counts as one byte, so two of them at one address would be reported as
  // overlapping.
  for (const Block& b : live) extents.push_back({b.at, b.at + std::max<size_t>(b.size, 1)});
  std::sort(extents.begin(), extents.end());
  for (size_t i = 1; i < extents.size(); ++i) EXPECT_LE(extents[i - 1].second, extents[i].first) << "blocks overlap";
  for (const Block& b : live) heap.release(b.at);
  heap.release(nullptr);
}

TEST(SmallObjectHeap, AFreedBlockIsTakenAgainForItsSize) {
  SmallObjectHeap heap;
  void* first = heap.allocate(40);
  heap.release(first);
  // 37 and 40 bytes both round up to five granules, so the list gives back the block just freed.
  EXPECT_EQ(heap.allocate(37), first) << "same size class";
  void* other = heap.allocate(40);
  EXPECT_NE(other, first);
  heap.release(first);
  heap.release(other);
}

TEST(SmallObjectHeap, ARequestBeyondMemoryFailsWithoutThrowing) {
  SmallObjectHeap heap;
  // Adding the 8-byte header would wrap this size round to 3, so it must be refused before the
  // addition.
  EXPECT_EQ(heap.allocate(SIZE_MAX - 4), nullptr);
}

}  // namespace
}  // namespace jet
