// The pages of a database file read last, kept in a bounded memory. A reader going
// forward through the file (a table's data pages, the census) is served from pages
// read many in one call, straight from the stretch they were read into: such pages
// are mostly used once, and copying each into the cache cost as much as reading it.
// Any other miss (a row fetched by its pointer, a long value, an index page) reads
// its page alone into the cache, so that pages scattered over the file cost a page
// each and are kept as long as they are used. The pages used least recently make
// room for the others.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <vector>

#include "jet/env/read_buffer.h"
#include "jet/file.h"

namespace jet {

class PageCache {
 public:
  static constexpr uint32_t kPages = 2048;
  static constexpr uint32_t kReadAhead = 32;
  static constexpr uint32_t kStretches = 4;  // readers going forward at once

  // `file` must outlive the cache, which keeps up to `slots` pages read alone.
  PageCache(const ReadableFile& file, uint32_t pageSize, uint32_t pageCount, uint32_t slots = kPages);
  // Copies page n (below pageCount) into `out`.
  void read(uint32_t n, uint8_t* out);
  // Page n in the cache's own memory, valid until the next call.
  const uint8_t* view(uint32_t n);

 private:
  static constexpr uint32_t kNone = ~0u;

  struct Stretch {
    uint32_t first = 0, count = 0;  // the pages it holds
    uint64_t used = 0;              // when it was used last
    ReadBuffer bytes;
  };

  bool goingForward(uint32_t n);
  const uint8_t* readAhead(uint32_t n);
  uint32_t takeSlot(uint32_t page);
  void useSlot(uint32_t slot);
  void unlink(uint32_t slot);
  uint8_t* slotBytes(uint32_t slot) { return bytes_.data() + size_t(slot) * pageSize_; }

  const ReadableFile& file_;
  uint32_t pageSize_;
  uint32_t pageCount_;
  uint32_t slots_;
  // slots_ pages: a page of it is resident once a page is kept there.
  ReadBuffer bytes_;
  std::vector<uint32_t> slotOf_;   // per page of the file: its slot, or kNone
  std::vector<uint32_t> pageIn_;   // per slot: its page, or kNone
  std::vector<uint32_t> newer_, older_;  // the slots in order of use
  uint32_t newest_ = kNone, oldest_ = kNone;
  uint32_t used_ = 0;              // slots taken so far
  std::array<uint32_t, 4> recent_{kNone, kNone, kNone, kNone};  // where readers going forward are
  uint32_t nextRecent_ = 0;
  std::array<Stretch, kStretches> stretches_;
  uint64_t clock_ = 0;
};

}  // namespace jet
