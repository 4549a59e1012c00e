// Has a file written out to its disk while it is still being written, so that the
// flush that ends the writing finds little left to do. Under Wine a flush waits
// for the whole file, and Linux, with memory to spare, writes none of it out before
// it is asked: the flush at the end of a 1.5 GB copy waited 2.4 s with the disk idle
// until then. A thread of its own flushes each time another `every` bytes have been
// written, while the writer goes on; flushes asked for while one runs make one.
// What such a flush finds is not told: the flush that ends the writing tells it.
// Used by the Win32 file layer and by the program's file copy; on Linux the
// engine asks the system directly (env/file_posix.cc).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace jet {

class WriteBehind {
 public:
  WriteBehind(std::function<void()> flush, uint64_t every);
  // Waits for a flush under way; none starts after.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // After each write, with the bytes it wrote.
  void wrote(uint64_t bytes);

 private:
  void run();

  std::function<void()> flush_;
  uint64_t every_;
  uint64_t since_ = 0;  // written since the last flush was asked for
  std::mutex mutex_;
  std::condition_variable asked_;
  bool pending_ = false;
  bool stopping_ = false;
  std::thread thread_;  // started once the rest is ready; none when the system has no thread to give
};

// What the file layer and the file copy flush behind: about 50 ms of a disk's writing.
inline constexpr uint64_t kWriteBehindBytes = uint64_t(32) << 20;

}  // namespace jet
