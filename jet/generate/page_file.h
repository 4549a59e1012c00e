// The generated database's file while it is written: page numbers are handed out
// in order and each page is written once, when its contents are final, so memory
// holds only the pages still being filled. Consecutive pages are gathered into
// large writes. With churn set, a share of the numbers handed out become free
// pages, zero-filled and listed free in the global map, as a database that grew,
// shrank and grew again leaves them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "jet/file.h"
#include "jet/format.h"

namespace jet {

class PageFile {
 public:
  // Numbers are handed out from `firstPage` on; the pages before it are the
  // caller's to write.
  PageFile(const Format& format, WritableFile& file, uint32_t firstPage)
      : format_(format), file_(file), next_(firstPage) {}

  // The next page number (a free page may be left before it, see setChurn).
  uint32_t reserve();
  // Writes the final image of page n.
  void write(uint32_t n, const std::vector<uint8_t>& page);
  // Every `period`-th page handed out from now on is left free (0: none).
  void setChurn(uint32_t period) { churn_ = period; }
  // Writes what is still gathered.
  void flush();

  uint32_t pageCount() const { return next_; }
  const std::vector<uint32_t>& freePages() const { return free_; }
  const Format& format() const { return format_; }

 private:
  const Format& format_;
  WritableFile& file_;
  uint32_t next_;
  uint32_t churn_ = 0;
  uint32_t sinceFree_ = 0;
  std::vector<uint32_t> free_;
  uint32_t bufferStart_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace jet
