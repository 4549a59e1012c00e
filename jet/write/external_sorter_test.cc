// The external sort: records come back in byte order with every duplicate kept,
// whether they fit the budget or were spilled as many runs and merged; the scratch
// file never outlives the sort, whichever way the sort ends.
#include "jet/write/external_sorter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "jet/error.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

class SortFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("pellorin-sort-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  SortSpace space(size_t budget) const { return SortSpace{(folder_ / "target.mdb").string(), budget}; }
  size_t filesInFolder() const { return size_t(std::distance(fs::directory_iterator(folder_), fs::directory_iterator())); }
  fs::path folder_;
};

using Records = std::vector<std::vector<uint8_t>>;

// Records of 0 to maxLength bytes over a small alphabet, so that prefixes, equal
// records and records that are prefixes of others are all frequent.
Records randomRecords(size_t count, size_t maxLength, unsigned seed) {
  std::mt19937 random(seed);
  Records records;
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t> r(random() % (maxLength + 1));
    for (uint8_t& b : r) b = uint8_t(random() % 3);
    records.push_back(r);
  }
  return records;
}

Records sortedBack(const ExternalSorter& sorter) {
  Records out;
  sorter.forEach([&](const uint8_t* r, size_t n) { out.emplace_back(r, r + n); });
  return out;
}

struct SortCase {
  const char* name;
  size_t count;
  size_t maxLength;
  size_t budget;
  bool spills;
};

TEST_F(SortFolder, RecordsComeBackInByteOrderWithDuplicates) {
  const SortCase cases[] = {
      {"nothing", 0, 8, 1 << 20, false},
      {"fits the budget", 3000, 6, 1 << 20, false},
      {"two records over the budget", 2, 40, 30, true},
      {"many runs", 5000, 6, 512, true},
      {"long records, few per run", 400, 3000, 8000, true},
      {"empty records only", 100, 0, 64, true},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    Records records = randomRecords(c.count, c.maxLength, unsigned(c.count + c.maxLength));
    ExternalSorter sorter(space(c.budget));
    for (const auto& r : records) sorter.add(r);
    sorter.finish();
    std::sort(records.begin(), records.end());
    EXPECT_EQ(sorter.size(), records.size());
    EXPECT_EQ(sorter.runs() > 0, c.spills);
    EXPECT_EQ(sortedBack(sorter), records);
    EXPECT_EQ(sortedBack(sorter), records) << "a second reading differs";
    EXPECT_EQ(filesInFolder(), 0u) << "the scratch file can be seen in the folder";
  }
}

// Records added already in order are kept in that order without sorting, batch by
// batch; one record out of place anywhere, in the first batch or after a spill, and
// the batch is sorted as any other.
TEST_F(SortFolder, RecordsAddedInOrderAndOutOfPlace) {
  struct Case {
    const char* name;
    size_t budget;
    double outOfPlace;  // where a record goes one place back, as a share of them; 0 for none
  };
  const Case cases[] = {
      {"in order, within the budget", 1 << 20, 0},
      {"in order, many runs", 512, 0},
      {"one out of place, within the budget", 1 << 20, 0.5},
      {"one out of place, many runs", 512, 0.5},
      {"one out of place at the start", 512, 0.0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records records = randomRecords(3000, 12, 11);
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    ASSERT_GT(records.size(), 100u);
    Records added = records;
    if (c.outOfPlace > 0) {
      const size_t at = std::max<size_t>(1, size_t(c.outOfPlace * double(added.size())));
      std::swap(added[at - 1], added[at]);
    }
    ExternalSorter sorter(space(c.budget));
    for (const auto& r : added) sorter.add(r);
    sorter.finish();
    EXPECT_EQ(sortedBack(sorter), records);
  }
}

// Far more runs than one merge reads at once: merged first into longer runs.
TEST_F(SortFolder, ManyRunsAreAllMerged) {
  Records records = randomRecords(20000, 12, 7);
  ExternalSorter sorter(space(256));
  for (const auto& r : records) sorter.add(r);
  sorter.finish();
  EXPECT_GT(sorter.runs(), 500u);
  std::sort(records.begin(), records.end());
  EXPECT_EQ(sortedBack(sorter), records);
}

TEST_F(SortFolder, ScratchFileGoneWhenTheWorkFails) {
  {
    ExternalSorter sorter(space(64));
    try {
      for (int i = 0; i < 1000; ++i) {
        std::vector<uint8_t> r{uint8_t(i), uint8_t(i >> 8)};
        sorter.add(r);
        if (i == 500) throw std::runtime_error("the work failed");
      }
    } catch (const std::runtime_error&) {
    }
    EXPECT_GT(sorter.runs(), 0u);
  }
  EXPECT_EQ(filesInFolder(), 0u);
}

TEST_F(SortFolder, SpillFailureNamesTheTarget) {
  const std::string beside = (folder_ / "missing" / "target.mdb").string();
  ExternalSorter sorter(SortSpace{beside, 16});
  std::vector<uint8_t> r(20, 1);
  sorter.add(r);
  try {
    sorter.add(r);
    FAIL() << "a spill into a missing folder succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kPathFileAccess);
    EXPECT_NE(std::string(e.description()).find(beside), std::string::npos) << e.description();
  }
}

TEST_F(SortFolder, MisuseIsRefused) {
  ExternalSorter sorter(space(1 << 20));
  EXPECT_THROW(sorter.forEach([](const uint8_t*, size_t) {}), std::logic_error);
  EXPECT_THROW(sorter.add(std::vector<uint8_t>(ExternalSorter::kMaxRecord + 1)), std::length_error);
  sorter.finish();
  EXPECT_THROW(sorter.add(std::vector<uint8_t>(3)), std::logic_error);
}

}  // namespace
}  // namespace jet
