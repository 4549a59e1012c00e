// A heap for the many small blocks the engine allocates and frees as it goes (the
// bytes of each value, each page's slots), in front of the system's allocator: a
// list of free blocks per size class of 8 bytes up to kLargest, carved from chunks
// that are never given back, and the system's allocator for anything larger. Under
// Wine the system heap takes a server-grade lock and bookkeeping for every block;
// this takes a few instructions. Blocks are aligned as the system's are (8 bytes).
// Safe to use from several threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace jet {

class SmallObjectHeap {
 public:
  static constexpr size_t kLargest = 1024;
  static constexpr size_t kChunk = size_t(64) << 10;

  constexpr SmallObjectHeap() = default;
  // nullptr when the system has no memory left.
  void* allocate(size_t n);
  // `p` came from allocate() of this heap (nullptr is ignored).
  void release(void* p);

 private:
  static constexpr size_t kGranule = 8;
  static constexpr size_t kHeader = 8;  // the size class, 0 for a block of the system's
  static constexpr size_t kClasses = kLargest / kGranule;

  struct FreeBlock {
    FreeBlock* next;
  };
  class Hold {
   public:
    explicit Hold(std::atomic_flag& lock) : lock_(lock) {
      while (lock_.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~Hold() { lock_.clear(std::memory_order_release); }

   private:
    std::atomic_flag& lock_;
  };

  uint8_t* carve(size_t bytes);

  std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
  FreeBlock* free_[kClasses + 1] = {};
  uint8_t* chunk_ = nullptr;  // where the next new block starts
  size_t left_ = 0;           // bytes left in the current chunk
};

}  // namespace jet
