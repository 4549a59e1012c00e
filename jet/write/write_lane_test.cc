// The lane that makes the target's writes on a thread of its own: the file ends up
// as the same writes made in order on one thread leave it, each buffer handed comes
// back to be filled again, and a failed write reaches the thread that hands the
// next buffer or drains the lane, with nothing written after it.
#include "jet/write/write_lane.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jet/error.h"
#include "jet/test_files.h"

namespace jet {
namespace {

constexpr size_t kBuffer = 4096;

// A memory file whose `failAt`th write (1-based; 0: none) fails as a full disk does.
class FailingFile final : public WritableFile {
 public:
  explicit FailingFile(size_t failAt) : failAt_(failAt) {}
  void write(uint64_t offset, const void* data, size_t n) override {
    if (++attempts == failAt_) throw Error(kDiskFull, "no room left for \"" + path() + "\"");
    inner.write(offset, data, n);
  }
  void read(uint64_t offset, void* buffer, size_t n) const override { inner.read(offset, buffer, n); }
  void sync() override {}
  void close() override {}
  const std::string& path() const override { return inner.path(); }

  testing::MemoryWritableFile inner;
  size_t attempts = 0;

 private:
  size_t failAt_;
};

// Buffer k holds the byte k throughout and is written in two runs: its first half
// at k * 1024, over the second half of buffer k - 1, and its second half just
// after; so the file holds each buffer's second half after the one before only
// when the writes kept their order.
std::vector<WriteLane::Run> runsOf(size_t k) {
  return {{uint64_t(k) * 1024, 0, kBuffer / 2}, {uint64_t(k) * 1024 + kBuffer / 2, kBuffer / 2, kBuffer / 2}};
}

std::vector<uint8_t> expectedFile(size_t buffers) {
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < buffers; ++k) {
    bytes.resize(k * 1024 + kBuffer);
    std::memset(bytes.data() + k * 1024, int(k), kBuffer);
  }
  return bytes;
}

TEST(WriteLane, WritesInOrderAndGivesEachBufferBack) {
  constexpr size_t kBuffers = 40;
  FailingFile file(0);
  WriteLane lane(file);
  std::vector<const uint8_t*> handed;
  std::vector<uint8_t> next;
  for (size_t k = 0; k < kBuffers; ++k) {
    if (k < 2) {
      EXPECT_TRUE(next.empty()) << "buffer " << k;
    } else {
      EXPECT_EQ(next.data(), handed[k - 2]) << "buffer " << k << " is not one handed before";
    }
    next.assign(kBuffer, uint8_t(k));
    handed.push_back(next.data());
    next = lane.write(std::move(next), runsOf(k));
  }
  lane.drain();
  EXPECT_EQ(file.inner.bytes, expectedFile(kBuffers));
}

TEST(WriteLane, AFailedWriteIsThrownLaterAndEndsTheWriting) {
  constexpr size_t kBuffers = 6;
  struct Case {
    const char* name;
    size_t failAt;  // the write that fails, of two per buffer
  } cases[] = {{"the first write", 1}, {"a write in the middle", 6}, {"the last write", 2 * kBuffers}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingFile file(c.failAt);
    int number = 0;
    size_t handed = 0;
    {
      WriteLane lane(file);
      try {
        for (; handed < kBuffers; ++handed) lane.write(std::vector<uint8_t>(kBuffer, uint8_t(handed)), runsOf(handed));
        lane.drain();
      } catch (const Error& e) {
        number = e.number();
      }
    }
    EXPECT_EQ(number, kDiskFull);
    EXPECT_EQ(file.attempts, c.failAt) << "writes were made after the one that failed";
    // The failure comes back no later than the buffer after the one whose write failed.
    EXPECT_LE(handed, (c.failAt + 1) / 2 + 1);
  }
}

}  // namespace
}  // namespace jet
