// The spill queue gives its records back in the order they came, whether they stayed
// in memory or went to the scratch file in several pieces, and refuses misuse.
#include "jet/write/spill_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace jet {
namespace {

namespace fs = std::filesystem;

struct QueueCase {
  const char* name;
  size_t recordSize;
  size_t count;
  size_t budget;
  bool spills;
};

TEST(SpillQueue, RecordsComeBackInOrder) {
  const fs::path folder = fs::temp_directory_path() / ("pellorin-queue-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const QueueCase cases[] = {
      {"in memory", 12, 1000, 1 << 20, false},
      {"spilled in many pieces", 12, 30000, 100, true},
      {"records larger than a read-back", 70000, 5, 100000, true},
      {"nothing", 12, 0, 100, false},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpillQueue queue(SortSpace{(folder / "target.mdb").string(), c.budget}, c.recordSize);
    std::vector<uint8_t> record(c.recordSize);
    for (size_t i = 0; i < c.count; ++i) {
      for (size_t b = 0; b < c.recordSize; ++b) record[b] = uint8_t(i * 7 + b);
      queue.push(record.data());
    }
    EXPECT_EQ(queue.spilled() > 0, c.spills);
    for (size_t i = 0; i < c.count; ++i) {
      queue.pop(record.data());
      for (size_t b = 0; b < c.recordSize; ++b) ASSERT_EQ(record[b], uint8_t(i * 7 + b)) << "record " << i;
    }
    EXPECT_THROW(queue.pop(record.data()), std::logic_error);
    EXPECT_THROW(queue.push(record.data()), std::logic_error);
    EXPECT_TRUE(fs::is_empty(folder));
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace jet
