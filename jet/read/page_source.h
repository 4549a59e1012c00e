// The page layer: a database file seen as an array of decoded pages. It checks the
// file's size against the page size, refuses page numbers beyond the end, and
// removes the page encoding of an encoded database (database key non-zero), so the
// layers above see plain pages only. The pages read last are kept (page_cache.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jet/file.h"
#include "jet/format.h"
#include "jet/header.h"
#include "jet/progress.h"
#include "jet/read/page_cache.h"

namespace jet {

class PageSource {
 public:
  // Takes the opened file and its decoded page 0. A file cut short within a page
  // is read up to its last whole page (partialPageBytes() says what is left over).
  // Throws kDamaged when it has fewer pages than the catalog alone needs.
  PageSource(std::unique_ptr<ReadableFile> file, const DatabaseHeader& header);
  // Another page layer over the same file, with a cache of its own, for a reader
  // on another thread (the file's reads are safe from several). It reports no
  // progress; pagesSeen() tells how many distinct pages it has read.
  std::unique_ptr<PageSource> sibling() const;

  const Format& format() const { return *format_; }
  const std::string& path() const { return file_->path(); }
  uint32_t pageCount() const { return pageCount_; }
  // The code page of the database's Jet 3 text (header.h).
  uint16_t codePage() const { return codePage_; }
  // Bytes after the last whole page: non-zero only in a file cut short.
  uint32_t partialPageBytes() const { return partialPageBytes_; }

  // Decoded page n. Throws kDamaged naming `what` (the structure that referred to
  // the page) when n is beyond the end of the file.
  std::vector<uint8_t> read(uint32_t n, const std::string& what = "a pointer") const;
  // The same into `page`, whose storage is reused.
  void read(uint32_t n, std::vector<uint8_t>& page, const std::string& what = "a pointer") const;
  // The same without a copy: the page stays valid until the next read or view.
  const uint8_t* view(uint32_t n, const std::string& what = "a pointer") const;
  // Hands every page from `first` up to `end`, decoded, to `visit`, in order, read
  // many at a time past the cache: a pass over the whole file neither copies each
  // page once more into the cache nor pushes out the pages kept there. Safe to call
  // from several threads at once before the source is watched.
  void forEachPage(uint32_t first, uint32_t end,
                   const std::function<void(uint32_t n, const uint8_t* page)>& visit) const;

  // From now on tells `progress` (nullptr: nobody) how many distinct pages have been
  // read, as `stage`; the count starts again at each call.
  void watch(Progress* progress, Progress::Stage stage) const;
  // The reads refused as beyond the end since the last call, and the furthest page
  // they asked for of those a file of the format can hold (0: none): a structure
  // that refers past the end of the file is a sign the file lost its end, and the
  // furthest page it refers to, of at least how many pages it lost.
  struct PastEnd {
    uint64_t reads = 0;
    uint32_t furthest = 0;
  };
  PastEnd takePastEnd() const;
  // Distinct pages read since the last watch() (of a sibling: since it was made).
  uint32_t pagesSeen() const { return seenCount_.load(std::memory_order_relaxed); }
  // While `sibling` (nullptr: none) reads, the pages it has seen count in the
  // progress this source reports too.
  void countWith(const PageSource* sibling) const;
  // Called now and then by the thread that watches while it waits for a sibling:
  // reports again how far reading has got (the window is pumped from the reports).
  void idle() const;

 private:
  struct SiblingOf {};
  PageSource(SiblingOf, const PageSource& of);
  uint32_t othersSeen() const;
  std::shared_ptr<const ReadableFile> file_;
  const Format* format_;
  uint32_t databaseKey_;
  uint32_t pageCount_;
  uint32_t partialPageBytes_;
  uint16_t codePage_;
  // Watching reads is no change to the pages, so a const source may be watched.
  mutable Progress* progress_ = nullptr;
  mutable Progress::Stage stage_ = Progress::Stage::kReading;
  mutable std::vector<bool> seen_;
  mutable std::atomic<uint32_t> seenCount_{0};  // read by the thread that reports
  mutable const PageSource* alsoSeen_ = nullptr;
  void check(uint32_t n, const std::string& what) const;
  // Removes the page encoding of page n, in place.
  void decode(uint32_t n, uint8_t* page) const;
  static constexpr uint32_t kChunkPages = 256;  // pages read at once by forEachPage
  // A Jet 3 file holds at most 1 GB of 2 KB pages, a Jet 4 file 2 GB of 4 KB pages:
  // a page past this was never in any file.
  static constexpr uint32_t kMostPages = uint32_t(1) << 19;
  // A sibling's cache keeps fewer of the pages read alone: a full second cache would
  // cost 8 MiB more at once for what little the pages of a share of the tables gain.
  static constexpr uint32_t kSiblingSlots = 256;

  std::unique_ptr<PageCache> cache_;  // reading a page through it changes no page
  mutable std::vector<uint8_t> decoded_;  // the page viewed last, of an encoded database
  mutable PastEnd pastEnd_;
};

}  // namespace jet
