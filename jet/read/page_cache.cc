#include "jet/read/page_cache.h"

#include <algorithm>
#include <cstring>

namespace jet {

PageCache::PageCache(const ReadableFile& file, uint32_t pageSize, uint32_t pageCount)
    : file_(file),
      pageSize_(pageSize),
      pageCount_(pageCount),
      bytes_(new uint8_t[size_t(std::min(kPages, pageCount)) * pageSize]),
      slotOf_(pageCount, kNone),
      pageIn_(kPages, kNone),
      newer_(kPages, kNone),
      older_(kPages, kNone) {}

void PageCache::read(uint32_t n, uint8_t* out) { std::memcpy(out, view(n), pageSize_); }

const uint8_t* PageCache::view(uint32_t n) {
  const bool forward = goingForward(n);
  uint32_t slot = slotOf_[n];
  if (slot == kNone) {
    const uint32_t count = forward ? std::min(kReadAhead, pageCount_ - n) : 1;
    const size_t bytes = size_t(count) * pageSize_;
    if (ahead_.size() < bytes) ahead_.resize(bytes);  // grown once, never shrunk
    file_.read(uint64_t(n) * pageSize_, ahead_.data(), bytes);
    // The pages read ahead go in first, so that page n is the one used last.
    for (uint32_t k = count; k-- > 0;) {
      if (slotOf_[n + k] != kNone) continue;
      std::memcpy(slotBytes(takeSlot(n + k)), &ahead_[size_t(k) * pageSize_], pageSize_);
    }
    slot = slotOf_[n];
  }
  useSlot(slot);
  return slotBytes(slot);
}

// Whether page n follows a page read lately: a reader going forward.
bool PageCache::goingForward(uint32_t n) {
  for (uint32_t& at : recent_) {
    if (at != kNone && at + 1 == n) {
      at = n;
      return true;
    }
    if (at == n) return false;
  }
  recent_[nextRecent_] = n;
  nextRecent_ = (nextRecent_ + 1) % recent_.size();
  return false;
}

uint32_t PageCache::takeSlot(uint32_t page) {
  uint32_t slot;
  if (used_ < kPages) {
    slot = used_++;
  } else {
    slot = oldest_;
    unlink(slot);
    slotOf_[pageIn_[slot]] = kNone;
  }
  pageIn_[slot] = page;
  slotOf_[page] = slot;
  useSlot(slot);
  return slot;
}

void PageCache::useSlot(uint32_t slot) {
  if (newest_ == slot) return;
  if (older_[slot] != kNone || newer_[slot] != kNone || oldest_ == slot) unlink(slot);
  older_[slot] = newest_;
  newer_[slot] = kNone;
  if (newest_ != kNone) newer_[newest_] = slot;
  newest_ = slot;
  if (oldest_ == kNone) oldest_ = slot;
}

void PageCache::unlink(uint32_t slot) {
  if (older_[slot] != kNone) newer_[older_[slot]] = newer_[slot];
  if (newer_[slot] != kNone) older_[newer_[slot]] = older_[slot];
  if (oldest_ == slot) oldest_ = newer_[slot];
  if (newest_ == slot) newest_ = older_[slot];
  older_[slot] = newer_[slot] = kNone;
}

}  // namespace jet
