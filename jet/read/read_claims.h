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

// Visits the numbers of the bits set in `bits`, lowest first.
template <typename Visit>
void forEachBit(uint64_t bits, Visit visit) {
  for (; bits != 0; bits &= bits - 1) visit(unsigned(__builtin_ctzll(bits)));
}

// Page numbers, as one bit each. Numbers no file of the format can reach (only
// hostile pointers hold them) are kept apart, so that they cost no bitmap. A set
// made over() another holds what that one holds as well, without a copy of it.
class PageSet {
 public:
  PageSet() = default;
  static PageSet over(const PageSet& under) {
    PageSet set;
    set.under_ = &under;
    return set;
  }

  // Adds page n; false when it was already there.
  bool insert(uint32_t n) {
    if (under_ && under_->count(n)) return false;
    if (n >= kDenseLimit) return sparse_.insert(n).second;
    if (n / 64 >= words_.size()) words_.resize(n / 64 + 1 + words_.size() / 2, 0);
    uint64_t& word = words_[n / 64];
    const uint64_t bit = uint64_t(1) << (n % 64);
    if (word & bit) return false;
    word |= bit;
    return true;
  }
  bool count(uint32_t n) const {
    if (under_ && under_->count(n)) return true;
    if (n >= kDenseLimit) return sparse_.count(n) != 0;
    return n / 64 < words_.size() && (words_[n / 64] >> (n % 64)) & 1;
  }
  // Visits the pages this set holds beyond the one it is over.
  template <typename Visit>
  void forEachOwn(Visit visit) const {
    for (size_t w = 0; w < words_.size(); ++w) forEachBit(words_[w], [&](unsigned bit) { visit(uint32_t(w * 64 + bit)); });
    for (uint32_t n : sparse_) visit(n);
  }

 private:
  static constexpr uint32_t kDenseLimit = 1u << 21;
  const PageSet* under_ = nullptr;
  std::vector<uint64_t> words_;
  std::set<uint32_t> sparse_;
};

// Row slots (page, row): a bitmap of a page's 256 slots for each page that has one,
// once the set holds more than a few (the rows of one long value stay in a short
// list inside the set, searched in turn). Like a PageSet, a set may be over() another.
class SlotSet {
 public:
  SlotSet() = default;
  static SlotSet over(const SlotSet& under) {
    SlotSet set;
    set.under_ = &under;
    return set;
  }

  bool insert(RowPointer at) {
    if (under_ && under_->count(at)) return false;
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
    if (under_ && under_->count(at)) return true;
    if (at.page >= kDenseLimit) return sparse_.count(at) != 0;
    if (inFew(at)) return true;
    if (at.page >= blockOf_.size() || blockOf_[at.page] == 0) return false;
    return (blocks_[blockOf_[at.page] - 1][at.row >> 6] >> (at.row & 63)) & 1;
  }
  // Whether the set holds a slot of `page` beyond the one it is over.
  bool holdsPage(uint32_t page) const {
    if (page >= kDenseLimit) {
      auto at = sparse_.lower_bound(RowPointer{page, 0});
      return at != sparse_.end() && at->page == page;
    }
    for (const RowPointer& held : few_)
      if (held.page == page) return true;
    return page < blockOf_.size() && blockOf_[page] != 0;
  }
  // Slots held beyond the set this one is over.
  uint64_t size() const { return size_ + few_.size() + sparse_.size(); }
  // Visits the slots this set holds beyond the one it is over.
  template <typename Visit>
  void forEachOwn(Visit visit) const {
    for (const RowPointer& at : few_) visit(at);
    for (size_t k = 0; k < blocks_.size(); ++k)
      for (unsigned w = 0; w < 4; ++w)
        forEachBit(blocks_[k][w], [&](unsigned bit) { visit(RowPointer{blockPages_[k], uint8_t(w * 64 + bit)}); });
    for (const RowPointer& at : sparse_) visit(at);
  }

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
      blockPages_.push_back(page);
      blockOf_[page] = uint32_t(blocks_.size());
    }
    return blocks_[blockOf_[page] - 1];
  }
  std::vector<uint32_t> blockOf_;  // per page: 1 + its block, 0 for none
  std::vector<Block> blocks_;
  std::vector<uint32_t> blockPages_;       // per block: its page
  const SlotSet* under_ = nullptr;
  SmallVector<RowPointer, kFewSlots> few_;  // the slots while they are few; then empty
  std::set<RowPointer> sparse_;              // slots on pages past kDenseLimit
  uint64_t size_ = 0;
};

struct ReadClaims {
  PageSet definitionPages;
  PageSet indexPages;
  SlotSet longValueRows;

  // Claims that hold `under`'s too, for a table read at the same time as others
  // over the same claims; they must not outlive `under`.
  static ReadClaims over(const ReadClaims& under) {
    return ReadClaims{PageSet::over(under.definitionPages), PageSet::over(under.indexPages),
                      SlotSet::over(under.longValueRows)};
  }
};

// Whether claims made over() others took anything `taken` now holds: a table read
// after the tables that took it would have found it taken, so must be read again.
bool collides(const ReadClaims& own, const ReadClaims& taken);
// Adds to `taken` what claims made over() others took beyond them.
void takeIn(ReadClaims& taken, const ReadClaims& own);

}  // namespace jet
