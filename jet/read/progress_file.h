// A file read for one stage of the work, telling a Progress how far the reading has
// got: the pages read so far (counted again on each pass, so up to the file's page
// count), reported whenever another stretch of pages has been read, past the count
// as well (a pass after the first). Reading is what every stage spends its time on,
// so a window fed from here keeps answering through the reading of the source, the
// writing of the copy and the check of what was written.
// Reads from other threads (tables read at once) are counted, but only the thread
// that made the file reports: the window is pumped from its reports.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "jet/file.h"
#include "jet/progress.h"

namespace jet {

class ProgressFile final : public ReadableFile {
 public:
  ProgressFile(std::unique_ptr<ReadableFile> file, uint32_t pageSize, Progress* progress, Progress::Stage stage)
      : file_(std::move(file)), pageSize_(pageSize), progress_(progress), stage_(stage) {}

  // Reports the stage done (a stage may read fewer pages than the file holds).
  void finish() const {
    const uint64_t total = pages();
    if (progress_ != nullptr && reported_ != total) progress_->advance(stage_, total, total);
    reported_ = total;
  }
  // Ends the stage; later reads count for `stage`, from the start.
  void setStage(Progress::Stage stage) const {
    finish();
    stage_ = stage;
    bytes_.store(0, std::memory_order_relaxed);
    reported_ = 0;
    reportedAt_ = 0;
  }

  uint64_t size() const override { return file_->size(); }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    file_->read(offset, buffer, n);
    if (progress_ == nullptr) return;
    const uint64_t bytes = bytes_.fetch_add(n, std::memory_order_relaxed) + n;
    if (std::this_thread::get_id() == reporter_) report(bytes);
  }
  void idle() const override {
    if (progress_ != nullptr && std::this_thread::get_id() == reporter_) report(bytes_.load(std::memory_order_relaxed));
  }
  const std::string& path() const override { return file_->path(); }

 private:
  static constexpr uint64_t kStretch = 256;  // pages between two reports

  void report(uint64_t bytes) const {
    const uint64_t total = pages();
    const uint64_t read = bytes / pageSize_;
    const uint64_t done = std::min(total, read);
    if (read < reportedAt_ + kStretch && (done != total || reported_ == total)) return;
    reportedAt_ = read;
    reported_ = done;
    progress_->advance(stage_, done, total);
  }
  uint64_t pages() const { return std::max<uint64_t>(1, file_->size() / pageSize_); }

  std::unique_ptr<ReadableFile> file_;
  uint32_t pageSize_;
  Progress* progress_;
  mutable Progress::Stage stage_;
  const std::thread::id reporter_ = std::this_thread::get_id();
  mutable std::atomic<uint64_t> bytes_{0};
  mutable uint64_t reported_ = 0;    // the count last reported
  mutable uint64_t reportedAt_ = 0;  // the pages read when it was
};

}  // namespace jet
