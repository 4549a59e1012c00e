// A heap for the many small blocks the engine allocates and frees as it goes (the
// bytes of each value, each page's slots), in front of the system's allocator: a
// list of free blocks per size class of 8 bytes up to kLargest, carved from chunks
// that are never given back, and the system's allocator for anything larger. Under
// Wine the system heap takes a server-grade lock and bookkeeping for every block;
// this takes a few instructions. Blocks are aligned as the system's are (8 bytes).
//
// Safe to use from several threads. The free lists come in kLanes lanes, each with
// a lock of its own: a thread that allocates from a lane no other thread uses never
// waits, which is what lets tables be read two at a time at full speed. A block
// goes back to the lane it came from, whichever thread frees it, so that blocks
// one thread allocates and another frees are taken again rather than piling up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace jet {

class SmallObjectHeap {
 public:
  static constexpr size_t kLargest = 1024;
  static constexpr size_t kChunk = size_t(64) << 10;
  static constexpr unsigned kLanes = 8;

  constexpr SmallObjectHeap() = default;
  // From lane `lane % kLanes`; nullptr when the system has no memory left.
  void* allocate(size_t n, unsigned lane = 0);
  // `p` came from allocate() of this heap (nullptr is ignored).
  void release(void* p);

 private:
  static constexpr size_t kGranule = 8;
  // The size class (0 for a block of the system's), then the lane.
  static constexpr size_t kHeader = 8;
  static constexpr size_t kClasses = kLargest / kGranule;

  struct FreeBlock {
    FreeBlock* next;
  };
  class Hold {
   public:
    // Held for a few instructions; past a short spin the holder is likely not
    // running, so the waiter gives way to it.
    explicit Hold(std::atomic_flag& lock) : lock_(lock) {
      for (unsigned spins = 0; lock_.test_and_set(std::memory_order_acquire); ++spins) {
        if (spins >= 64) std::this_thread::yield();
      }
    }
    ~Hold() { lock_.clear(std::memory_order_release); }

   private:
    std::atomic_flag& lock_;
  };
  // A cache line of its own for each lane's lock and the lists it guards.
  struct alignas(64) Lane {
    uint8_t* carve(size_t bytes);

    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    FreeBlock* free[kClasses + 1] = {};
    uint8_t* chunk = nullptr;  // where the next new block starts
    size_t left = 0;           // bytes left in the current chunk
  };

  Lane lanes_[kLanes];
};

}  // namespace jet
