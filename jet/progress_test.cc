// What DBEngine::CompactDatabase tells a progress observer: every stage, reading,
// writing and verifying, in that order, each counting pages upwards and ending with
// all of them (reading and writing count the source's pages, verifying the copy's).
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "jet/db_engine.h"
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

}  // namespace
}  // namespace jet
