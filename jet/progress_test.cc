// What DBEngine::CompactDatabase tells a progress observer: every stage, reading,
// writing and verifying, in that order, each counting pages upwards and ending with
// all of them (reading and writing count the source's pages, verifying the copy's).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "jet/db_engine.h"
#include "jet/generate/generator.h"
#include "jet/read/progress_file.h"
#include "jet/test_files.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

struct Step {
  Progress::Stage stage;
  uint64_t done;
  uint64_t total;
};

class Recorder : public Progress {
 public:
  void advance(Stage stage, uint64_t done, uint64_t total) override { steps.push_back({stage, done, total}); }
  std::vector<Step> steps;
};

TEST(CompactProgress, EveryStageCountsUpToItsTotal) {
  if (!testing::haveFixtures()) GTEST_SKIP() << "needs the real Jet files in " << testing::fixturesFolder();
  const fs::path target = fs::temp_directory_path() / "progress_test_copy.mdb";
  Recorder recorder;
  CompactReport report =
      DBEngine().CompactDatabase(testing::fixture("jet4/bigIndexTestV2000.mdb"), target.string(), &recorder);
  fs::remove(target);

  const std::vector<Progress::Stage> order = {Progress::Stage::kReading, Progress::Stage::kWriting,
                                              Progress::Stage::kVerifying};
  const std::vector<uint64_t> totals = {report.pagesBefore, report.pagesBefore, report.pagesAfter};
  size_t stage = 0;
  uint64_t last = 0;
  for (size_t i = 0; i < recorder.steps.size(); ++i) {
    const Step& s = recorder.steps[i];
    if (s.stage != order[stage]) {
      ASSERT_EQ(last, totals[stage]) << "stage " << stage << " ended short of its total";
      ++stage;
      ASSERT_LT(stage, order.size());
      ASSERT_EQ(s.stage, order[stage]) << "stages out of order at step " << i;
      last = 0;
    }
    EXPECT_EQ(s.total, totals[stage]);
    EXPECT_GE(s.done, last) << "went down at step " << i;
    EXPECT_LE(s.done, s.total);
    last = s.done;
  }
  EXPECT_EQ(stage, order.size() - 1) << "not every stage reported";
  EXPECT_EQ(last, totals.back());
}

// Tables are read at once on two threads, but Pellorin pumps its window from the
// reports, so every report comes from the thread that asked for the compaction;
// the pages the other thread reads still count, up to the stage's total.
TEST(CompactProgress, ReportsComeFromTheCallersThreadAlone) {
  const fs::path folder = fs::temp_directory_path() / ("pellorin-progress-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path source = folder / "source.mdb", target = folder / "target.mdb";
  generateDatabase(source.string(), GenerateOptions{Version::kJet4, 20000, 35, 5});
  struct ThreadRecorder : Progress {
    void advance(Stage stage, uint64_t done, uint64_t total) override {
      steps.push_back({stage, done, total});
      threads.push_back(std::this_thread::get_id());
    }
    std::vector<Step> steps;
    std::vector<std::thread::id> threads;
  } recorder;
  DBEngine().CompactDatabase(source.string(), target.string(), &recorder);
  fs::remove_all(folder);
  ASSERT_GT(recorder.steps.size(), 10u);
  for (size_t i = 0; i < recorder.threads.size(); ++i)
    EXPECT_EQ(recorder.threads[i], std::this_thread::get_id()) << "step " << i;
}

// A stage reads the file more than once (the pass over every page, then the
// tables): its count stops at the file's pages, but its reports go on, one per 256
// pages read, each a chance for the window to answer. Reads from another thread
// count and are reported by the file's own thread, when it next reads or idles.
TEST(ProgressFile, ReportsGoOnPastTheFilesPages) {
  constexpr uint32_t kPages = 1024;
  Recorder recorder;
  ProgressFile file(testing::memoryFile(std::vector<uint8_t>(size_t(kPages) * 4096)), 4096, &recorder,
                    Progress::Stage::kReading);
  std::vector<uint8_t> stretch(32 * 4096);
  for (uint32_t pass = 0; pass < 3; ++pass)
    for (uint32_t n = 0; n < kPages; n += 32) file.read(uint64_t(n) * 4096, stretch.data(), stretch.size());
  ASSERT_EQ(recorder.steps.size(), 3 * kPages / 256);
  for (size_t i = 0; i < recorder.steps.size(); ++i) {
    EXPECT_EQ(recorder.steps[i].done, std::min<uint64_t>(kPages, 256 * (i + 1))) << "report " << i;
    EXPECT_EQ(recorder.steps[i].total, kPages);
  }
  std::thread other([&] {
    for (uint32_t n = 0; n < 256; n += 32) file.read(uint64_t(n) * 4096, stretch.data(), stretch.size());
  });
  other.join();
  EXPECT_EQ(recorder.steps.size(), 3 * kPages / 256) << "the other thread reported";
  file.idle();
  EXPECT_EQ(recorder.steps.size(), 3 * kPages / 256 + 1) << "its reads are not reported";
}

}  // namespace
}  // namespace jet
