// The record log gives back the records of a stretch in the order they came, whether
// they stayed in memory, went to the scratch file, or lie across the two, and
// records appended while a stretch is read leave it as it was.
#include "jet/read/record_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace jet {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> recordNumber(size_t i) {
  // Lengths from empty to the longest a record may be.
  const size_t length = i % 5 == 4 ? RecordLog::kMaxRecord : (i * 37) % 300;
  std::vector<uint8_t> r(length);
  for (size_t b = 0; b < length; ++b) r[b] = uint8_t(i * 11 + b);
  return r;
}

void expectRecords(const RecordLog& log, uint64_t begin, uint64_t end, size_t first, size_t count) {
  RecordLog::Reader reader(log, begin, end);
  for (size_t i = first; i < first + count; ++i) {
    ASSERT_TRUE(reader.next()) << "record " << i;
    ASSERT_EQ(std::vector<uint8_t>(reader.data(), reader.data() + reader.size()), recordNumber(i)) << "record " << i;
  }
  EXPECT_FALSE(reader.next());
}

TEST(RecordLog, StretchesComeBackInOrder) {
  const fs::path folder = fs::temp_directory_path() / ("pellorin-log-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const struct {
    const char* name;
    size_t memory;
  } cases[] = {{"in memory", 64 << 20}, {"across file and memory", 200000}, {"one record at a time", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      RecordLog log((folder / "target.mdb").string(), c.memory);
      const uint64_t start = log.end();
      for (size_t i = 0; i < 12; ++i) log.append(recordNumber(i));
      const uint64_t middle = log.end();
      RecordLog::Reader early(log, start, middle);
      ASSERT_TRUE(early.next());
      for (size_t i = 12; i < 30; ++i) log.append(recordNumber(i));
      EXPECT_EQ(std::vector<uint8_t>(early.data(), early.data() + early.size()), recordNumber(0));
      for (size_t i = 1; i < 12; ++i) {
        ASSERT_TRUE(early.next());
        EXPECT_EQ(std::vector<uint8_t>(early.data(), early.data() + early.size()), recordNumber(i));
      }
      EXPECT_FALSE(early.next());
      expectRecords(log, middle, log.end(), 12, 18);
      expectRecords(log, start, log.end(), 0, 30);
      expectRecords(log, middle, middle, 0, 0);
    }
    EXPECT_TRUE(fs::is_empty(folder));  // the scratch file leaves nothing behind
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace jet
