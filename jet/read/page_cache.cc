/*
 * Serves pages from two stores: single-page slots linked by recency, and stretches read ahead.
 * view notes the reader's position, looks in the slots, then the stretches, and only then reads
 * the file, through readAhead or into a slot from takeSlot. A page found in a stretch is not
 * copied to a slot. Even a hit changes the recency state, so concurrent calls need outside
 * locking.
 */
#include "jet/read/page_cache.h"

#include <algorithm>
#include <cstring>

namespace jet {

PageCache::PageCache(const ReadableFile& file, uint32_t pageSize, uint32_t pageCount, uint32_t slots)
    : file_(file),
      pageSize_(pageSize),
      pageCount_(pageCount),
      slots_(slots),
      bytes_(size_t(std::min(slots, pageCount)) * pageSize),
      slotOf_(pageCount, kNone),
      pageIn_(slots, kNone),
      newer_(slots, kNone),
      older_(slots, kNone) {}

void PageCache::read(uint32_t n, uint8_t* out) { std::memcpy(out, view(n), pageSize_); }

const uint8_t* PageCache::view(uint32_t n) {
  // Asked before the lookups so that hits move the position too: after a stretch of pages 11 to 42
  // is read through, 43 still counts as forward.
  const bool forward = goingForward(n);
  uint32_t slot = slotOf_[n];
  if (slot != kNone) {
    useSlot(slot);
    return slotBytes(slot);
  }
  for (Stretch& s : stretches_) {
    // Unsigned: a page below s.first wraps to a huge number and fails the same test, as does an
    // empty stretch.
    if (n - s.first >= s.count) continue;
    s.used = ++clock_;
    return &s.bytes[size_t(n - s.first) * pageSize_];
  }
  if (forward) return readAhead(n);
  slot = takeSlot(n);
  // takeSlot has already mapped n to this slot, so without the undo a later view would return
  // bytes that were never read.
  try {
    file_.read(uint64_t(n) * pageSize_, slotBytes(slot), pageSize_);
  } catch (...) {
    slotOf_[n] = kNone;  // the slot holds no page until it is taken again
    pageIn_[slot] = kNone;
    throw;
  }
  return slotBytes(slot);
}

// Reads the pages from n on into the stretch used least lately.
const uint8_t* PageCache::readAhead(uint32_t n) {
  Stretch* oldest = &stretches_[0];
  // Unused stretches have used 0 and the clock starts at 1, so they are filled first.
  for (Stretch& s : stretches_)
    if (s.used < oldest->used) oldest = &s;
  const uint32_t count = std::min(kReadAhead, pageCount_ - n);
  const size_t bytes = size_t(count) * pageSize_;
  if (oldest->bytes.size() < bytes) oldest->bytes = ReadBuffer(bytes);  // grown once, never shrunk
  oldest->count = 0;  // holds nothing should the read fail
  file_.read(uint64_t(n) * pageSize_, oldest->bytes.data(), bytes);
  oldest->first = n;
  oldest->count = count;
  oldest->used = ++clock_;
  return oldest->bytes.data();
}

// Whether page n follows a page read lately: a reader going forward.
bool PageCache::goingForward(uint32_t n) {
  for (uint32_t& at : recent_) {
    // kNone + 1 wraps to 0, so without the first test an empty entry would make page 0 look like a
    // forward read.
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
  if (used_ < slots_) {
    slot = used_++;
  } else {
    slot = oldest_;
    unlink(slot);
    // The evicted page must lose its mapping, or it would be served another page's bytes.
    if (pageIn_[slot] != kNone) slotOf_[pageIn_[slot]] = kNone;
  }
  pageIn_[slot] = page;
  slotOf_[page] = slot;
  useSlot(slot);
  return slot;
}

void PageCache::useSlot(uint32_t slot) {
  if (newest_ == slot) return;
  // A newly taken slot has no links yet and skips this.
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
  // The ends move before the slot's own links, which they are read from, are cleared.
  if (oldest_ == slot) oldest_ = newer_[slot];
  if (newest_ == slot) newest_ = older_[slot];
  older_[slot] = newer_[slot] = kNone;
}

}  // namespace jet
