#include "jet/read/page_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "jet/format/coding.h"
#include "jet/env/read_buffer.h"
#include "jet/read/damage.h"
#include "jet/error.h"
#include "jet/format/rc4.h"

namespace jet {

PageSource::PageSource(std::unique_ptr<ReadableFile> file, const DatabaseHeader& header)
    : file_(std::move(file)),
      format_(&formatFor(header.version)),
      databaseKey_(header.databaseKey),
      codePage_(header.codePage) {
  uint64_t size = file_->size();
  // With pages of 4096 bytes, a file of 20,000 bytes gives 4 whole pages and 3616 bytes left over.
  partialPageBytes_ = uint32_t(size % format_->pageSize);
  uint64_t pages = size / format_->pageSize;
  // Page numbers are 24 bits wide in row pointers and 32 in page pointers; a Jet file
  // holds at most 2 GB, far below either limit.
  if (pages < 3 || pages > (uint64_t(1) << 24)) {
    throwDamaged(file_->path(), "it holds " + std::to_string(pages) + " pages, which no database can have");
  }
  pageCount_ = uint32_t(pages);
  cache_ = std::make_unique<PageCache>(*file_, format_->pageSize, pageCount_);
}

void PageSource::check(uint32_t n, const std::string& what) const {
  if (n >= pageCount_) {
    ++pastEnd_.reads;
    if (n < kMostPages) pastEnd_.furthest = std::max(pastEnd_.furthest, n);
    throwDamaged(path(), what + " refers to page " + std::to_string(n) + ", beyond the end of the file (" +
                             std::to_string(pageCount_) + " pages)");
  }
  if (seen_.empty() || seen_[n]) return;
  seen_[n] = true;
  const uint32_t seen = seenCount_.load(std::memory_order_relaxed) + 1;  // counted by this thread alone
  seenCount_.store(seen, std::memory_order_relaxed);
  if (progress_) progress_->advance(stage_, std::min(pageCount_, seen + othersSeen()), pageCount_);
}

PageSource::PastEnd PageSource::takePastEnd() const { return std::exchange(pastEnd_, PastEnd{}); }

uint32_t PageSource::othersSeen() const { return alsoSeen_ ? alsoSeen_->pagesSeen() : 0; }

// Sizing seen_ here makes a sibling count from the start without a watch(), while its progress_
// stays null.
PageSource::PageSource(SiblingOf, const PageSource& of)
    : file_(of.file_),
      format_(of.format_),
      databaseKey_(of.databaseKey_),
      pageCount_(of.pageCount_),
      partialPageBytes_(of.partialPageBytes_),
      codePage_(of.codePage_),
      seen_(of.pageCount_, false),
      cache_(std::make_unique<PageCache>(*file_, format_->pageSize, pageCount_, kSiblingSlots)) {}

std::unique_ptr<PageSource> PageSource::sibling() const {
  return std::unique_ptr<PageSource>(new PageSource(SiblingOf{}, *this));
}

void PageSource::countWith(const PageSource* sibling) const { alsoSeen_ = sibling; }

void PageSource::idle() const {
  file_->idle();
  // Both sources may have read the same page, so the sum can pass the page count and is capped.
  if (progress_) progress_->advance(stage_, std::min(pageCount_, pagesSeen() + othersSeen()), pageCount_);
}

void PageSource::decode(uint32_t n, uint8_t* page) const {
  // Page 0 is left as it is; each other page gets its own key from its number.
  if (databaseKey_ == 0 || n == 0) return;
  uint8_t key[4];
  putU32(key, databaseKey_ ^ n);
  rc4Apply(key, page, format_->pageSize);
}

const uint8_t* PageSource::view(uint32_t n, const std::string& what) const {
  check(n, what);
  const uint8_t* raw = cache_->view(n);
  if (databaseKey_ == 0 || n == 0) return raw;
  // The cache keeps the encoded bytes, so decoding works on a copy: done in place, a second view
  // of the page would apply RC4 twice and encode it again.
  decoded_.assign(raw, raw + format_->pageSize);
  decode(n, decoded_.data());
  return decoded_.data();
}

void PageSource::forEachPage(uint32_t first, uint32_t end,
                             const std::function<void(uint32_t n, const uint8_t* page)>& visit) const {
  const size_t pageSize = format_->pageSize;
  end = std::min(end, pageCount_);
  ReadBuffer chunk(size_t(kChunkPages) * pageSize);
  for (uint32_t start = first; start < end; start += kChunkPages) {
    const uint32_t count = std::min(kChunkPages, end - start);
    file_->read(uint64_t(start) * pageSize, chunk.data(), size_t(count) * pageSize);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t n = start + k;
      check(n, std::string());
      uint8_t* page = &chunk[size_t(k) * pageSize];
      decode(n, page);
      visit(n, page);
    }
  }
}

std::vector<uint8_t> PageSource::read(uint32_t n, const std::string& what) const {
  const uint8_t* page = view(n, what);
  return std::vector<uint8_t>(page, page + format_->pageSize);
}

void PageSource::read(uint32_t n, std::vector<uint8_t>& page, const std::string& what) const {
  const uint8_t* bytes = view(n, what);
  page.assign(bytes, bytes + format_->pageSize);
}

void PageSource::watch(Progress* progress, Progress::Stage stage) const {
  progress_ = progress;
  stage_ = stage;
  // A null progress empties seen_, which switches the counting off.
  seen_.assign(progress ? pageCount_ : 0, false);
  seenCount_.store(0, std::memory_order_relaxed);
}

}  // namespace jet
