#include "jet/write_behind.h"

#include <utility>

namespace jet {

WriteBehind::WriteBehind(std::function<void()> flush, uint64_t every)
    : flush_(std::move(flush)), every_(every), thread_([this] { run(); }) {}

WriteBehind::~WriteBehind() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  asked_.notify_one();
  thread_.join();
}

void WriteBehind::wrote(uint64_t bytes) {
  since_ += bytes;
  if (since_ < every_) return;
  since_ = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    pending_ = true;
  }
  asked_.notify_one();
}

void WriteBehind::run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    asked_.wait(hold, [this] { return pending_ || stopping_; });
    if (stopping_) return;
    pending_ = false;
    hold.unlock();
    flush_();
    hold.lock();
  }
}

}  // namespace jet
