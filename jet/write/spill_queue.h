// A first-in first-out queue of fixed-size records kept in memory up to a budget and
// spilled, in order, to a scratch file beside the target past it. The writer keeps
// what one pass over a table's rows learns for a later pass here (the long-value
// fields of the rows), so it never holds an array as long as the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "jet/write/external_sorter.h"
#include "jet/file.h"

namespace jet {

class SpillQueue {
 public:
  SpillQueue(SortSpace space, size_t recordSize) : space_(std::move(space)), recordSize_(recordSize) {}

  void push(const uint8_t* record);
  // The oldest record not yet popped. Pushing after the first pop is a fault
  // (std::logic_error), and so is popping more than was pushed.
  void pop(uint8_t* record);

  // Bytes spilled to the scratch file.
  uint64_t spilled() const { return fileEnd_; }

 private:
  void spill();

  SortSpace space_;
  size_t recordSize_;
  std::vector<uint8_t> buffer_;  // pushed records not spilled; once popping, records read back
  size_t at_ = 0;                // next record to pop in buffer_
  std::unique_ptr<WritableFile> scratch_;
  uint64_t fileEnd_ = 0, fileNext_ = 0;
  bool popping_ = false;
};

}  // namespace jet
