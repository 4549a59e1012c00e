// Which lane of the small-object heap (small_object_heap.h) each thread allocates
// from. A lane's chunks are never given back and its freed blocks are taken again
// by that lane only, so a lane is worth taking again: a thread takes the lowest
// lane no living thread holds and gives it back as it ends. The engine's threads
// come and go table by table (readers, the writer's steps, the census's helper);
// taken in turn, the lanes would each come to keep the most that any thread on it
// ever held, which under Wine left 30 MiB more at the peak of a 1.5 GiB compaction.
// The first thread, the program's own, takes lane 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "jet/env/small_object_heap.h"

namespace jet {

class HeapLanes {
 public:
  static constexpr unsigned kLanes = SmallObjectHeap::kLanes;

  constexpr HeapLanes() = default;

  // A lane for a new thread, to give back as it ends. With every lane held, the
  // thread shares one (never lane 0) and the number is kLanes more than the lane's:
  // the heap takes lanes modulo their count, and give() leaves a shared lane held.
  unsigned take() {
    uint32_t held = held_.load(std::memory_order_relaxed);
    for (;;) {
      unsigned lane = 0;
      while (lane < kLanes && (held & (1u << lane)) != 0) ++lane;
      if (lane == kLanes) return kLanes + 1 + shared_.fetch_add(1, std::memory_order_relaxed) % (kLanes - 1);
      if (held_.compare_exchange_weak(held, held | (1u << lane), std::memory_order_relaxed)) return lane;
    }
  }

  void give(unsigned lane) {
    if (lane < kLanes) held_.fetch_and(~(1u << lane), std::memory_order_relaxed);
  }

 private:
  std::atomic<uint32_t> held_{0};
  std::atomic<unsigned> shared_{0};
};

}  // namespace jet
