// A file read for one stage of the work, telling a Progress how far the reading has
// got: the pages read so far (counted again on each pass, so up to the file's page
// count), reported whenever another stretch of pages has been read. Reading is what
// every stage spends its time on, so a window fed from here keeps answering through
// the reading of the source, the writing of the copy and the check of what was written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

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
    bytes_ = 0;
    reported_ = 0;
  }

  uint64_t size() const override { return file_->size(); }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    file_->read(offset, buffer, n);
    if (progress_ == nullptr) return;
    bytes_ += n;
    const uint64_t total = pages();
    const uint64_t done = std::min(total, bytes_ / pageSize_);
    if (done < reported_ + kStretch && done != total) return;
    if (done == reported_ && reported_ != 0) return;
    reported_ = done;
    progress_->advance(stage_, done, total);
  }
  const std::string& path() const override { return file_->path(); }

 private:
  static constexpr uint64_t kStretch = 256;  // pages between two reports

  uint64_t pages() const { return std::max<uint64_t>(1, file_->size() / pageSize_); }

  std::unique_ptr<ReadableFile> file_;
  uint32_t pageSize_;
  Progress* progress_;
  mutable Progress::Stage stage_;
  mutable uint64_t bytes_ = 0;
  mutable uint64_t reported_ = 0;
};

}  // namespace jet
