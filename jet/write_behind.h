// Has a file written out to its disk while it is still being written, so that the
// flush that ends the writing finds little left to do. Under Wine a flush waits
// for the whole file, and Linux, with memory to spare, writes none of it out before
// it is asked: the flush at the end of a 1.5 GB copy waited 2.4 s with the disk idle
// until then; and a virtual machine's disk may hold what it was given until it is
// flushed (0.5 s at the end of an 870 MB copy whose pages were all written out). A
// thread of its own flushes each time another `every` bytes have been written,
// while the writer goes on; flushes asked for while one runs make one.
// A failed flush is kept for the flush that ends the writing to report: the system
// tells a failure to write out a file's pages to one flush only, which may be ours.
// Used by the file layers and by the program's file copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "jet/env/sync.h"

namespace jet {

class WriteBehind {
 public:
  // Returns 0, or the system's code for why the flush failed.
  using Flush = std::function<unsigned long()>;
  WriteBehind(Flush flush, uint64_t every);
  // Waits for a flush under way; none starts after.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // After each write, with the bytes it wrote.
  void wrote(uint64_t bytes);
  // The code of the first flush that failed; 0 while none has.
  unsigned long failure() const { return failure_.load(); }

 private:
  void run();

  Flush flush_;
  std::atomic<unsigned long> failure_{0};
  uint64_t every_;
  uint64_t since_ = 0;  // written since the last flush was asked for
  Mutex mutex_;
  CondVar asked_;
  bool pending_ = false;
  bool stopping_ = false;
  std::thread thread_;  // started once the rest is ready; none when the system has no thread to give
};

// What the file layer and the file copy flush behind: about 50 ms of a disk's writing.
inline constexpr uint64_t kWriteBehindBytes = uint64_t(32) << 20;

}  // namespace jet
