/*
 * Grows the in-memory file by one page image per call.
 */
#include "jet/page_allocator.h"

namespace jet {

uint32_t PageAllocator::allocate() {
  pages_.emplace_back(pageSize_, uint8_t(0));
  return uint32_t(pages_.size() - 1);
}

}  // namespace jet
