// What the reading layers have consumed so far while opening one database. In a
// sound file every TDEF page, index page and LVAL row belongs to exactly one
// object; a file whose pointers make two objects share one is damaged. Refusing it
// also keeps the work of reading proportional to the file, whatever its pointers.
// The claims are bitmaps over page numbers (and over the row slots of a page), so
// that they stay small whatever the file holds.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "jet/format/coding.h"
#include "jet/format/small_vector.h"

namespace jet {

// Page numbers, as one bit each. Numbers no file of the format can reach (only
// hostile pointers hold them) are kept apart, so that they cost no bitmap.
class PageSet {
 public:
  // Adds page n; false when it was already there.
  bool insert(uint32_t n) {
    if (n >= kDenseLimit) return sparse_.insert(n).second;
    if (n >= bits_.size()) bits_.resize(size_t(n) + 1 + bits_.size() / 2);
    if (bits_[n]) return false;
    bits_[n] = true;
    return true;
  }
  bool count(uint32_t n) const { return n >= kDenseLimit ? sparse_.count(n) != 0 : n < bits_.size() && bits_[n]; }

 private:
  static constexpr uint32_t kDenseLimit = 1u << 21;
  std::vector<bool> bits_;
  std::set<uint32_t> sparse_;
};

// Row slots (page, row): a bitmap of a page's 256 slots for each page that has one,
// once the set holds more than a few (the rows of one long value stay in a short
// list inside the set, searched in turn).
class SlotSet {
 public:
  bool insert(RowPointer at) {
    if (at.page >= kDenseLimit) return !count(at) && sparse_.insert(at).second;
    if (blocks_.empty()) {
      if (inFew(at)) return false;
      if (few_.size() < kFewSlots) {
        few_.push_back(at);
        return true;
      }
      // Past a few slots the list moves into blocks.
      for (const RowPointer& held : few_) setBit(held);
      few_.clear();
    }
    return setBit(at);
  }
  bool count(RowPointer at) const {
    if (at.page >= kDenseLimit) return sparse_.count(at) != 0;
    if (inFew(at)) return true;
    if (at.page >= blockOf_.size() || blockOf_[at.page] == 0) return false;
    return (blocks_[blockOf_[at.page] - 1][at.row >> 6] >> (at.row & 63)) & 1;
  }
  // Slots held.
  uint64_t size() const { return size_ + few_.size() + sparse_.size(); }

 private:
  static constexpr uint32_t kDenseLimit = 1u << 21;
  static constexpr size_t kFewSlots = 64;
  bool setBit(RowPointer at) {
    uint64_t& word = block(at.page)[at.row >> 6];
    const uint64_t bit = uint64_t(1) << (at.row & 63);
    if (word & bit) return false;
    word |= bit;
    ++size_;
    return true;
  }
  bool inFew(RowPointer at) const {
    for (const RowPointer& held : few_)
      if (held == at) return true;
    return false;
  }
  using Block = std::array<uint64_t, 4>;
  Block& block(uint32_t page) {
    if (page >= blockOf_.size()) blockOf_.resize(size_t(page) + 1 + blockOf_.size() / 2, 0);
    if (blockOf_[page] == 0) {
      blocks_.push_back(Block{});
      blockOf_[page] = uint32_t(blocks_.size());
    }
    return blocks_[blockOf_[page] - 1];
  }
  std::vector<uint32_t> blockOf_;  // per page: 1 + its block, 0 for none
  std::vector<Block> blocks_;
  SmallVector<RowPointer, kFewSlots> few_;  // the slots while they are few; then empty
  std::set<RowPointer> sparse_;              // slots on pages past kDenseLimit
  uint64_t size_ = 0;
};

struct ReadClaims {
  PageSet definitionPages;
  PageSet indexPages;
  SlotSet longValueRows;
};

}  // namespace jet
