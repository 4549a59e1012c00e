// The losses of a compaction of a damaged source, in the order they were found:
// held in memory up to a bound, and past it in a scratch file beside the work's
// file. A table whose definition is lost is listed row by row, and a database of
// millions of rows loses more than a 32-bit process could hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "jet/compact_loss.h"

namespace jet {

class RecordLog;

class LossList {
 public:
  class const_iterator;

  // Held in memory whatever their number: for the few of one definition.
  LossList();
  // Past `memory` bytes, moved to a scratch file in the folder of `beside`.
  LossList(const std::string& beside, size_t memory);
  LossList(LossList&& other) noexcept;
  LossList& operator=(LossList&& other) noexcept;
  ~LossList();

  void push_back(const CompactLoss& loss);
  void append(const LossList& other);

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The first loss; the list must not be empty.
  const CompactLoss& front() const { return first_; }
  uint64_t count(CompactLoss::Kind kind) const { return counts_[size_t(kind)]; }

  // Goes through the losses once, in order, reading them back from where they are
  // kept; losses added meanwhile are not met.
  const_iterator begin() const;
  const_iterator end() const;

 private:
  std::unique_ptr<RecordLog> log_;
  uint64_t size_ = 0;
  std::array<uint64_t, 3> counts_{};
  CompactLoss first_;
};

class LossList::const_iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = CompactLoss;
  using difference_type = std::ptrdiff_t;
  using pointer = const CompactLoss*;
  using reference = const CompactLoss&;

  const_iterator() = default;
  reference operator*() const;
  pointer operator->() const { return &**this; }
  const_iterator& operator++();
  // Copies share one reading, as input iterators do.
  bool operator==(const const_iterator& other) const { return position() == other.position(); }
  bool operator!=(const const_iterator& other) const { return !(*this == other); }

 private:
  friend class LossList;
  struct Reading;
  explicit const_iterator(std::shared_ptr<Reading> reading);
  uint64_t position() const;
  std::shared_ptr<Reading> reading_;  // null at the end
};

}  // namespace jet
