/*
 * One buffer serves both phases: push() fills it and spill() empties it to the scratch file, then
 * the first pop() spills the remainder if a file exists and later refills come from the file's
 * start.
 */
#include "jet/write/spill_queue.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace jet {
namespace {

// Records read back from the scratch file per call.
constexpr size_t kReadBack = 64 << 10;

}  // namespace

void SpillQueue::push(const uint8_t* record) {
  if (popping_) throw std::logic_error("record pushed to a queue being read");
  // An empty buffer takes a record even when it alone exceeds the budget.
  if (!buffer_.empty() && buffer_.size() + recordSize_ > space_.budget) spill();
  buffer_.insert(buffer_.end(), record, record + recordSize_);
}

void SpillQueue::spill() {
  if (!scratch_) scratch_ = createScratchFile(space_.beside);
  scratch_->write(fileEnd_, buffer_.data(), buffer_.size());
  fileEnd_ += buffer_.size();
  buffer_.clear();
}

void SpillQueue::pop(uint8_t* record) {
  if (!popping_) {
    popping_ = true;
    if (scratch_ && !buffer_.empty()) spill();
  }
  if (at_ + recordSize_ > buffer_.size()) {
    if (fileNext_ >= fileEnd_) throw std::logic_error("record popped from an empty queue");
    // Whole records only, and at least one: 12-byte records come 5461 at a time, 70000-byte ones
    // singly.
    size_t records = std::max<size_t>(1, kReadBack / recordSize_);
    buffer_.resize(size_t(std::min<uint64_t>(records * recordSize_, fileEnd_ - fileNext_)));
    scratch_->read(fileNext_, buffer_.data(), buffer_.size());
    fileNext_ += buffer_.size();
    at_ = 0;
  }
  std::memcpy(record, buffer_.data() + at_, recordSize_);
  at_ += recordSize_;
}

}  // namespace jet
