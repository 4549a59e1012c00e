/*
 * Hands out blocks behind an 8-byte header holding their size class, which release() reads to
 * choose between the system's free and a free list. The lock guards the lists and the current
 * chunk; larger blocks bypass it.
 */
#include "jet/env/small_object_heap.h"

#include <cstdlib>
#include <cstring>

namespace jet {

uint8_t* SmallObjectHeap::carve(size_t bytes) {
  if (left_ < bytes) {
    // The rest of a chunk too small for this block stays unused: at most one
    // block's worth per chunk.
    chunk_ = static_cast<uint8_t*>(std::malloc(kChunk));
    if (!chunk_) {
      left_ = 0;
      return nullptr;
    }
    left_ = kChunk;
  }
  uint8_t* block = chunk_;
  chunk_ += bytes;
  left_ -= bytes;
  return block;
}

void* SmallObjectHeap::allocate(size_t n) {
  uint8_t* block;
  uint32_t sizeClass = 0;
  if (n > kLargest) {
    if (n > SIZE_MAX - kHeader) return nullptr;
    block = static_cast<uint8_t*>(std::malloc(n + kHeader));
    if (!block) return nullptr;
  } else {
    // Rounds up to granules: 37 bytes give (37 + 7) / 8 = class 5, carved as 8 + 40 bytes. Zero
    // bytes take class 1, since 0 marks a system block.
    sizeClass = uint32_t(n == 0 ? 1 : (n + kGranule - 1) / kGranule);
    Hold hold(lock_);
    if (FreeBlock* reused = free_[sizeClass]) {
      free_[sizeClass] = reused->next;
      block = reinterpret_cast<uint8_t*>(reused) - kHeader;
    } else {
      block = carve(kHeader + sizeClass * kGranule);
      if (!block) return nullptr;
    }
  }
  std::memcpy(block, &sizeClass, sizeof sizeClass);
  return block + kHeader;
}

void SmallObjectHeap::release(void* p) {
  if (!p) return;
  uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
  uint32_t sizeClass;
  std::memcpy(&sizeClass, block, sizeof sizeClass);
  if (sizeClass == 0) {
    std::free(block);
    return;
  }
  Hold hold(lock_);
  // The link overwrites the caller's bytes, not the header before them.
  auto* freed = static_cast<FreeBlock*>(p);
  freed->next = free_[sizeClass];
  free_[sizeClass] = freed;
}

}  // namespace jet
