/*
 * Hands out page numbers and gathers consecutive pages in a buffer, which goes to the file when it
 * is full, when a page does not follow on, or at flush(), needed once after the last page.
 */
#include "jet/generate/page_file.h"

#include <algorithm>

namespace jet {
namespace {

constexpr size_t kGatherBytes = 1 << 20;

}  // namespace

uint32_t PageFile::reserve() {
  // With a period of 3, the third call leaves one zeroed page and returns the next.
  if (churn_ != 0 && ++sinceFree_ >= churn_) {
    sinceFree_ = 0;
    free_.push_back(next_);
    write(next_++, std::vector<uint8_t>(format_.pageSize, uint8_t(0)));
  }
  return next_++;
}

void PageFile::write(uint32_t n, const std::vector<uint8_t>& page) {
  const uint32_t gathered = uint32_t(buffer_.size() / format_.pageSize);
  if (!buffer_.empty() && n != bufferStart_ + gathered) flush();
  if (buffer_.empty()) bufferStart_ = n;
  buffer_.insert(buffer_.end(), page.begin(), page.end());
  if (buffer_.size() >= kGatherBytes) flush();
}

void PageFile::flush() {
  if (buffer_.empty()) return;
  file_.write(uint64_t(bufferStart_) * format_.pageSize, buffer_.data(), buffer_.size());
  buffer_.clear();
}

}  // namespace jet
