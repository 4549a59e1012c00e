// The target file while the compaction builds it, numbered in the order pages are
// allocated. Every part of the writer takes its pages from here, so the file's layout
// is the order in which the compaction asks for pages, and a page nobody asked for
// cannot exist.
//
// A page is held in memory from allocate() until release(), then goes to the file
// and is gone from memory: builders release each page as soon as it is full, so the
// memory the copy takes is a few pages per open builder, whatever its size. Pages
// whose contents are known only at the end (definitions, usage maps, pages 0 and 1)
// stay held until releaseAll(). Without a file (tests) released pages stay in memory,
// readable through page().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace jet {

class WritableFile;
class WriteLane;

class PageAllocator {
 public:
  // Keeps every page in memory.
  explicit PageAllocator(uint32_t pageSize);
  // Writes released pages to `file`, pages 1.. RC4-encoded when `databaseKey` is not 0.
  // The writes are made on a thread of their own (write_lane.h).
  PageAllocator(uint32_t pageSize, WritableFile& file, uint32_t databaseKey);
  PageAllocator(PageAllocator&&) noexcept;
  PageAllocator& operator=(PageAllocator&&) noexcept;
  ~PageAllocator();

  // Appends a zero-filled page, held in memory, and returns its number.
  uint32_t allocate();
  // Appends a page whose image comes later through write(); nothing is held for it.
  uint32_t claim();

  // The image of a held page n. A page already released to the file is no longer
  // here: asking for it is a fault of the writer (std::logic_error).
  std::vector<uint8_t>& page(uint32_t n);
  const std::vector<uint8_t>& page(uint32_t n) const;

  // Page n is complete: writes it to the file and drops it from memory.
  void release(uint32_t n);
  // Writes the image of a claimed page (pageSize() bytes).
  void write(uint32_t n, const uint8_t* image);
  // Releases every page still held, then writes whatever is buffered, and returns
  // once it is in the file. A write that failed on the way is thrown here at the
  // latest.
  void releaseAll();

  uint32_t pageCount() const { return pageCount_; }
  uint32_t pageSize() const { return pageSize_; }
  // Pages held in memory now, for tests of the bound.
  size_t heldPages() const { return held_.size(); }

 private:
  void store(uint32_t n, const uint8_t* image);
  void flush();

  uint32_t pageSize_;
  uint32_t databaseKey_ = 0;
  uint32_t pageCount_ = 0;
  std::unordered_map<uint32_t, std::vector<uint8_t>> held_;
  // Released pages waiting to go to the file: those of a window of pages from
  // windowFirst_. Pages are released nearly in the order they were allocated, but
  // not quite (a long-value page fills while the data pages after it do), so the
  // window takes them in any order, reaching below the first it took, and writes
  // each run of consecutive ones at once.
  std::vector<uint8_t> window_;  // empty until a page is stored in it
  std::unique_ptr<WriteLane> lane_;  // writes to the file; none when every page stays in memory
  std::vector<bool> inWindow_;  // per page of the window: whether it holds its image
  uint32_t windowFirst_ = 0;
  uint32_t windowPages_ = 0;  // pages the window holds
};

}  // namespace jet
