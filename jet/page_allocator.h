// The target file while the compaction builds it: page images held in memory and
// numbered in the order they are allocated. Every part of the writer takes its pages
// from here, so the file's layout is the order in which the compaction asks for pages,
// and a page nobody asked for cannot exist.
#pragma once

#include <cstdint>
#include <vector>

namespace jet {

class PageAllocator {
 public:
  explicit PageAllocator(uint32_t pageSize) : pageSize_(pageSize) {}

  // Appends a zero-filled page and returns its number.
  uint32_t allocate();

  // The image of page n (n < pageCount()).
  std::vector<uint8_t>& page(uint32_t n) { return pages_.at(n); }
  const std::vector<uint8_t>& page(uint32_t n) const { return pages_.at(n); }

  uint32_t pageCount() const { return uint32_t(pages_.size()); }
  uint32_t pageSize() const { return pageSize_; }

 private:
  uint32_t pageSize_;
  std::vector<std::vector<uint8_t>> pages_;
};

}  // namespace jet
