// Makes the target's writes on a thread of its own, so that the thread that fills
// the pages goes on while the system takes them: a write into the system's cache
// costs about as much as building the pages it holds (the cache's pages are found,
// zeroed and copied into), and the writer of a large table's rows is the step the
// whole compaction waits for. One buffer is written while the next fills; the
// writes keep their order, so the file is written as it would be on one thread.
// A failed write is thrown to the thread that hands the next buffer, or that
// drains the lane; nothing is written after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "jet/env/sync.h"

namespace jet {

class WritableFile;

class WriteLane {
 public:
  // A write of n bytes from `from` in a buffer, to `offset` in the file.
  struct Run {
    uint64_t offset;
    size_t from;
    size_t n;
  };

  explicit WriteLane(WritableFile& file);
  // Waits for the write under way; a failure nobody drained is dropped with the lane.
  ~WriteLane();
  WriteLane(const WriteLane&) = delete;
  WriteLane& operator=(const WriteLane&) = delete;

  // Has `runs` of `buffer` written, and returns a buffer whose writes are done, to
  // be filled next (empty the first time). Rethrows a failure of an earlier write.
  std::vector<uint8_t> write(std::vector<uint8_t> buffer, std::vector<Run> runs);
  // Returns once every write handed has been made; rethrows the first that failed.
  void drain();

 private:
  void run();
  void writeRuns(const std::vector<uint8_t>& buffer, const std::vector<Run>& runs);
  void waitIdle(std::unique_lock<Mutex>& hold);

  WritableFile& file_;
  Mutex mutex_;
  CondVar changed_;
  std::vector<uint8_t> buffer_;  // the buffer handed last
  std::vector<Run> runs_;
  bool pending_ = false;  // its runs are still to be written
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // none when the system has no thread to give: writes are made at once
};

}  // namespace jet
