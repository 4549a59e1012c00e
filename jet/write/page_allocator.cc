#include "jet/write/page_allocator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "jet/format/coding.h"
#include "jet/file.h"
#include "jet/format/rc4.h"

namespace jet {
namespace {

// Pages gathered into one write: few calls into the system (each a round trip to the
// server under Wine) for a buffer that stays small.
constexpr size_t kPagesPerWrite = 64;

}  // namespace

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
  if (!file_) return;
  auto it = held_.find(n);
  if (it == held_.end()) throw std::logic_error("page " + std::to_string(n) + " released twice");
  store(n, it->second.data());
  held_.erase(it);
}

void PageAllocator::write(uint32_t n, const uint8_t* image) {
  if (n >= pageCount_ || held_.count(n) != 0) throw std::logic_error("page " + std::to_string(n) + " was not claimed");
  if (file_) {
    store(n, image);
  } else {
    held_.emplace(n, std::vector<uint8_t>(image, image + pageSize_));
  }
}

void PageAllocator::releaseAll() {
  if (!file_) return;
  std::vector<uint32_t> numbers;
  for (const auto& entry : held_) numbers.push_back(entry.first);
  std::sort(numbers.begin(), numbers.end());
  for (uint32_t n : numbers) release(n);
  flush();
}

// Pages 1.. of an encoded database are RC4-encoded with the database key combined
// with the page number.
void PageAllocator::store(uint32_t n, const uint8_t* image) {
  const size_t pendingPages = pending_.size() / pageSize_;
  if (pendingPages == kPagesPerWrite || (pendingPages > 0 && n != pendingFirst_ + pendingPages)) flush();
  if (pending_.empty()) pendingFirst_ = n;
  size_t at = pending_.size();
  pending_.insert(pending_.end(), image, image + pageSize_);
  if (databaseKey_ != 0 && n != 0) {
    uint8_t key[4];
    putU32(key, databaseKey_ ^ n);
    rc4Apply(key, pending_.data() + at, pageSize_);
  }
}

void PageAllocator::flush() {
  if (pending_.empty()) return;
  file_->write(uint64_t(pendingFirst_) * pageSize_, pending_.data(), pending_.size());
  pending_.clear();
}

}  // namespace jet
