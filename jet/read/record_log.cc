/*
 * Keeps length-prefixed records as one byte stream addressed by offset, the older bytes in a
 * scratch file and the newest in tail_. Appending moves the whole tail out when the next record
 * would pass the memory bound. Reader walks the stream through its own buffer, filled by copy(),
 * which hides where the bytes lie.
 */
#include "jet/read/record_log.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "jet/format/coding.h"

namespace jet {
namespace {

constexpr size_t kLengthField = 2;
// Bytes a reader takes from the scratch file per call.
constexpr size_t kReadBack = 64 << 10;

}  // namespace

void RecordLog::append(const uint8_t* record, size_t n) {
  if (n > kMaxRecord) throw std::length_error("record too long for the log");
  // An empty tail is not moved, so a record larger than memory_ waits in memory until the next
  // append.
  if (!tail_.empty() && tail_.size() + kLengthField + n > memory_) moveToFile();
  uint8_t length[kLengthField];
  putU16(length, uint16_t(n));
  tail_.insert(tail_.end(), length, length + kLengthField);
  tail_.insert(tail_.end(), record, record + n);
  end_ += kLengthField + n;
}

void RecordLog::moveToFile() {
  if (!scratch_) scratch_ = createScratchFile(beside_);
  scratch_->write(inFile_, tail_.data(), tail_.size());
  inFile_ += tail_.size();
  tail_.clear();
}

void RecordLog::copy(uint64_t at, uint8_t* out, size_t n) const {
  // A range may straddle both places: with inFile_ 100, 30 bytes at 90 take 10 from the file, then
  // 20 from tail_'s start.
  if (at < inFile_) {
    const size_t fromFile = size_t(std::min<uint64_t>(n, inFile_ - at));
    scratch_->read(at, out, fromFile);
    at += fromFile;
    out += fromFile;
    n -= fromFile;
  }
  if (n > 0) std::memcpy(out, tail_.data() + (at - inFile_), n);
}

void RecordLog::Reader::read(uint64_t at, uint8_t* out, size_t n) {
  if (at < bufferAt_ || at + n > bufferAt_ + buffer_.size()) {
    buffer_.resize(size_t(std::min<uint64_t>(std::max(kReadBack, n), end_ - at)));
    bufferAt_ = at;
    log_.copy(at, buffer_.data(), buffer_.size());
  }
  std::memcpy(out, buffer_.data() + (at - bufferAt_), n);
}

bool RecordLog::Reader::next() {
  // Both ends of the stretch must be record boundaries, or the bytes read as a length would be
  // something else.
  if (next_ >= end_) return false;
  uint8_t length[kLengthField];
  read(next_, length, kLengthField);
  record_.resize(getU16(length));
  read(next_ + kLengthField, record_.data(), record_.size());
  next_ += kLengthField + record_.size();
  return true;
}

}  // namespace jet
