#include "jet/write/page_allocator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "jet/format/coding.h"
#include "jet/file.h"
#include "jet/format/rc4.h"
#include "jet/write/write_lane.h"

namespace jet {
namespace {

// Pages gathered into as few writes as they allow: few calls into the system for a
// buffer that stays small.
constexpr uint32_t kWindowPages = 256;
// How far below the first page it takes a window reaches: pages a builder keeps open
// while the others fill theirs come after the pages allocated after them.
constexpr uint32_t kWindowLag = 64;

}  // namespace

PageAllocator::PageAllocator(uint32_t pageSize) : pageSize_(pageSize) {}
PageAllocator::PageAllocator(uint32_t pageSize, WritableFile& file, uint32_t databaseKey)
    : pageSize_(pageSize), databaseKey_(databaseKey), lane_(std::make_unique<WriteLane>(file)) {}
PageAllocator::PageAllocator(PageAllocator&&) noexcept = default;
PageAllocator& PageAllocator::operator=(PageAllocator&&) noexcept = default;
PageAllocator::~PageAllocator() = default;

uint32_t PageAllocator::allocate() {
  held_.emplace(pageCount_, std::vector<uint8_t>(pageSize_, uint8_t(0)));
  return pageCount_++;
}

uint32_t PageAllocator::claim() { return pageCount_++; }

std::vector<uint8_t>& PageAllocator::page(uint32_t n) {
  auto it = held_.find(n);
  if (it == held_.end()) throw std::logic_error("page " + std::to_string(n) + " is not held in memory");
  return it->second;
}

const std::vector<uint8_t>& PageAllocator::page(uint32_t n) const {
  auto it = held_.find(n);
  if (it == held_.end()) throw std::logic_error("page " + std::to_string(n) + " is not held in memory");
  return it->second;
}

void PageAllocator::release(uint32_t n) {
  if (!lane_) return;
  auto it = held_.find(n);
  if (it == held_.end()) throw std::logic_error("page " + std::to_string(n) + " released twice");
  store(n, it->second.data());
  held_.erase(it);
}

void PageAllocator::write(uint32_t n, const uint8_t* image) {
  if (n >= pageCount_ || held_.count(n) != 0) throw std::logic_error("page " + std::to_string(n) + " was not claimed");
  if (lane_) {
    store(n, image);
  } else {
    held_.emplace(n, std::vector<uint8_t>(image, image + pageSize_));
  }
}

void PageAllocator::releaseAll() {
  if (!lane_) return;
  std::vector<uint32_t> numbers;
  for (const auto& entry : held_) numbers.push_back(entry.first);
  std::sort(numbers.begin(), numbers.end());
  for (uint32_t n : numbers) release(n);
  flush();
  lane_->drain();
}

// Pages 1.. of an encoded database are RC4-encoded with the database key combined
// with the page number.
void PageAllocator::store(uint32_t n, const uint8_t* image) {
  if (windowPages_ > 0 && (n < windowFirst_ || n - windowFirst_ >= kWindowPages)) flush();
  if (window_.empty()) {
    window_.resize(size_t(kWindowPages) * pageSize_);
    inWindow_.assign(kWindowPages, false);
  }
  if (windowPages_ == 0) windowFirst_ = n > kWindowLag ? n - kWindowLag : 0;
  const uint32_t slot = n - windowFirst_;
  uint8_t* at = &window_[size_t(slot) * pageSize_];
  std::copy(image, image + pageSize_, at);
  if (databaseKey_ != 0 && n != 0) {
    uint8_t key[4];
    putU32(key, databaseKey_ ^ n);
    rc4Apply(key, at, pageSize_);
  }
  if (!inWindow_[slot]) ++windowPages_;
  inWindow_[slot] = true;
  if (windowPages_ == kWindowPages) flush();
}

// Each run of consecutive pages in the window in one write; the window goes to the
// lane, which gives back one already written to fill next.
void PageAllocator::flush() {
  std::vector<WriteLane::Run> runs;
  for (uint32_t k = 0; windowPages_ > 0 && k < kWindowPages;) {
    if (!inWindow_[k]) {
      ++k;
      continue;
    }
    uint32_t end = k;
    while (end < kWindowPages && inWindow_[end]) inWindow_[end++] = false;
    runs.push_back({uint64_t(windowFirst_ + k) * pageSize_, size_t(k) * pageSize_, size_t(end - k) * pageSize_});
    windowPages_ -= end - k;
    k = end;
  }
  if (!runs.empty()) window_ = lane_->write(std::move(window_), std::move(runs));
}

}  // namespace jet
