#include "jet/write/write_lane.h"

#include <system_error>
#include <utility>

#include "jet/file.h"

namespace jet {

WriteLane::WriteLane(WritableFile& file) : file_(file) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
  }
}

WriteLane::~WriteLane() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<Mutex> hold(mutex_);
    waitIdle(hold);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::vector<uint8_t> WriteLane::write(std::vector<uint8_t> buffer, std::vector<Run> runs) {
  if (!thread_.joinable()) {
    writeRuns(buffer, runs);
    return buffer;
  }
  std::unique_lock<Mutex> hold(mutex_);
  waitIdle(hold);
  if (failure_) std::rethrow_exception(failure_);
  std::swap(buffer_, buffer);
  runs_ = std::move(runs);
  pending_ = true;
  hold.unlock();
  changed_.notify_all();
  return buffer;
}

void WriteLane::drain() {
  if (!thread_.joinable()) return;
  std::unique_lock<Mutex> hold(mutex_);
  waitIdle(hold);
  if (failure_) std::rethrow_exception(failure_);
}

void WriteLane::waitIdle(std::unique_lock<Mutex>& hold) {
  changed_.wait(hold, [this] { return !pending_; });
}

void WriteLane::writeRuns(const std::vector<uint8_t>& buffer, const std::vector<Run>& runs) {
  for (const Run& run : runs) file_.write(run.offset, buffer.data() + run.from, run.n);
}

void WriteLane::run() {
  std::unique_lock<Mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return pending_ || stopping_; });
    if (stopping_) return;
    hold.unlock();
    std::exception_ptr failed;
    try {
      writeRuns(buffer_, runs_);
    } catch (...) {
      failed = std::current_exception();
    }
    hold.lock();
    if (failed) failure_ = failed;
    pending_ = false;
    changed_.notify_all();
  }
}

}  // namespace jet
