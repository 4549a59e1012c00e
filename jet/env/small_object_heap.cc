#include "jet/env/small_object_heap.h"

#include <cstdlib>
#include <cstring>

namespace jet {

uint8_t* SmallObjectHeap::Lane::carve(size_t bytes) {
  if (left < bytes) {
    // The rest of a chunk too small for this block stays unused: at most one
    // block's worth per chunk.
    chunk = static_cast<uint8_t*>(std::malloc(kChunk));
    if (!chunk) {
      left = 0;
      return nullptr;
    }
    left = kChunk;
  }
  uint8_t* block = chunk;
  chunk += bytes;
  left -= bytes;
  return block;
}

void* SmallObjectHeap::allocate(size_t n, unsigned lane) {
  uint8_t* block;
  const uint32_t header[2] = {n > kLargest ? 0 : uint32_t(n == 0 ? 1 : (n + kGranule - 1) / kGranule),
                              lane % kLanes};
  const uint32_t sizeClass = header[0];
  if (sizeClass == 0) {
    if (n > SIZE_MAX - kHeader) return nullptr;
    block = static_cast<uint8_t*>(std::malloc(n + kHeader));
    if (!block) return nullptr;
  } else {
    Lane& from = lanes_[header[1]];
    Hold hold(from.lock);
    if (FreeBlock* reused = from.free[sizeClass]) {
      from.free[sizeClass] = reused->next;
      block = reinterpret_cast<uint8_t*>(reused) - kHeader;
    } else {
      block = from.carve(kHeader + sizeClass * kGranule);
      if (!block) return nullptr;
    }
  }
  std::memcpy(block, header, sizeof header);
  return block + kHeader;
}

void SmallObjectHeap::release(void* p) {
  if (!p) return;
  uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
  uint32_t header[2];
  std::memcpy(header, block, sizeof header);
  if (header[0] == 0) {
    std::free(block);
    return;
  }
  Lane& to = lanes_[header[1] % kLanes];
  Hold hold(to.lock);
  auto* freed = static_cast<FreeBlock*>(p);
  freed->next = to.free[header[0]];
  to.free[header[0]] = freed;
}

}  // namespace jet
