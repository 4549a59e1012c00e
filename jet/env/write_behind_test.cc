// Flushing behind a writer: on a thread of its own, once per stretch written, and
// never after the file's writing has ended.
#include "jet/write_behind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace jet {
namespace {

using namespace std::chrono_literals;

// A flush that notes when it ran and on which thread; held at its start while the
// gate is shut. A wait that would otherwise hang a faulty build ends after 10 s.
class FakeFlush {
 public:
  unsigned long operator()() {
    std::unique_lock<std::mutex> hold(mutex_);
    started_.push_back(written_);
    onWriter_ = onWriter_ || std::this_thread::get_id() == writer_;
    changed_.notify_all();
    changed_.wait_for(hold, 10s, [&] { return open_; });
    ++finished_;
    changed_.notify_all();
    return finished_ == failing_ ? 5ul : 0ul;
  }
  // The nth flush fails (0: none does).
  void setFailing(int n) { failing_ = n; }
  void wrote(WriteBehind& behind, uint64_t bytes) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      written_ += bytes;
    }
    behind.wrote(bytes);
  }
  // Whether n flushes have started, waiting at most `wait` for them.
  bool startsWithin(size_t n, std::chrono::milliseconds wait = 10s) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, wait, [&] { return started_.size() >= n; });
  }
  void setOpen(bool open) {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  std::vector<uint64_t> started() {
    std::lock_guard<std::mutex> hold(mutex_);
    return started_;
  }
  int finished() {
    std::lock_guard<std::mutex> hold(mutex_);
    return finished_;
  }
  bool ranOnTheWriter() const { return onWriter_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::thread::id writer_ = std::this_thread::get_id();
  uint64_t written_ = 0;  // by the writer, when each flush started
  std::vector<uint64_t> started_;
  bool onWriter_ = false;
  bool open_ = true;
  int finished_ = 0;
  int failing_ = 0;
};

TEST(WriteBehind, FlushesOnItsOwnThreadOncePerStretchWritten) {
  FakeFlush flush;
  {
    WriteBehind behind([&] { return flush(); }, 100);
    size_t asked = 0;
    for (int k = 1; k <= 10; ++k) {
      flush.wrote(behind, 30);
      if (k % 4 == 0) {  // another 120 bytes
        EXPECT_TRUE(flush.startsWithin(++asked)) << "no flush after " << 30 * k << " bytes";
      } else {
        // A flush asked for too soon would start in a moment.
        EXPECT_FALSE(flush.startsWithin(asked + 1, 20ms)) << "a flush after " << 30 * k << " bytes";
      }
    }
  }
  EXPECT_EQ(flush.started(), (std::vector<uint64_t>{120, 240}));
  EXPECT_FALSE(flush.ranOnTheWriter());
}

// The writer never waits for a flush; the end does, so that the file is not closed
// under it, and flushes asked for meanwhile make one, not a queue.
TEST(WriteBehind, TheWriterGoesOnWhileAFlushRunsAndTheEndWaitsForIt) {
  FakeFlush flush;
  flush.setOpen(false);
  auto behind = std::make_unique<WriteBehind>([&] { return flush(); }, 10);
  flush.wrote(*behind, 10);
  ASSERT_TRUE(flush.startsWithin(1));
  for (int k = 0; k < 5; ++k) flush.wrote(*behind, 10);
  ASSERT_EQ(flush.finished(), 0) << "a write waited for the flush";

  std::atomic<int> finishedWhenEnded{-1};
  std::thread end([&] {
    behind.reset();
    finishedWhenEnded = flush.finished();
  });
  std::this_thread::sleep_for(50ms);  // the end, left to run, must not finish first
  EXPECT_EQ(finishedWhenEnded.load(), -1);
  flush.setOpen(true);
  end.join();
  EXPECT_GE(finishedWhenEnded.load(), 1);
  EXPECT_LE(flush.started().size(), 2u);
  EXPECT_FALSE(flush.ranOnTheWriter());
}

// A flush that fails behind the writer is kept, whatever the flushes after it find,
// for the flush that ends the writing to report.
TEST(WriteBehind, KeepsTheFirstFailedFlush) {
  FakeFlush flush;
  flush.setFailing(1);
  WriteBehind behind([&] { return flush(); }, 10);
  EXPECT_EQ(behind.failure(), 0ul);
  flush.wrote(behind, 10);
  ASSERT_TRUE(flush.startsWithin(1));
  flush.wrote(behind, 10);
  ASSERT_TRUE(flush.startsWithin(2));
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (flush.finished() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(behind.failure(), 5ul) << "the failed flush was forgotten";
}

}  // namespace
}  // namespace jet
