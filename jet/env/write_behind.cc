#include "jet/write_behind.h"

#include <system_error>
#include <utility>

namespace jet {

WriteBehind::WriteBehind(Flush flush, uint64_t every) : flush_(std::move(flush)), every_(every) {
  // Without a thread the file is flushed at its end only, as any file is: slower,
  // but no reason to fail the writing.
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
  }
}

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<Mutex> hold(mutex_);
    stopping_ = true;
  }
  asked_.notify_one();
  thread_.join();
}

void WriteBehind::wrote(uint64_t bytes) {
  if (!thread_.joinable()) return;
  since_ += bytes;
  if (since_ < every_) return;
  since_ = 0;
  {
    std::lock_guard<Mutex> hold(mutex_);
    pending_ = true;
  }
  asked_.notify_one();
}

void WriteBehind::run() {
  std::unique_lock<Mutex> hold(mutex_);
  for (;;) {
    asked_.wait(hold, [this] { return pending_ || stopping_; });
    if (stopping_) return;
    pending_ = false;
    hold.unlock();
    const unsigned long code = flush_();
    unsigned long none = 0;
    if (code != 0) failure_.compare_exchange_strong(none, code);
    hold.lock();
  }
}

}  // namespace jet
