// The rows handed from the reading to the steps that store them: every row reaches
// every step whole and in the order read, on threads or not; a failure ends the
// work as it would on one thread; and a row holding a large value is through every
// step before the next row is read.
#include "jet/write/row_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace jet {
namespace {

// Row i: id page i, two values (one NULL every third row, one of i % 50 bytes),
// and for every seventh row a long value of 3000 + i bytes, each byte i + k.
void fillRow(uint32_t i, PipedRow& p) {
  p.row.id = RowPointer{i, uint8_t(i % 7)};
  p.row.columnCount = 2;
  p.row.values.resize(2);
  p.row.values[0].null = i % 3 == 0;
  p.row.values[0].bytes.assign(p.row.values[0].null ? 0 : 4, uint8_t(i));
  p.row.values[1].null = false;
  p.row.values[1].longField = i % 5 == 0;
  p.row.values[1].bytes.assign(i % 50, uint8_t(i >> 3));
  p.longValues.resize(1);
  p.longValues[0].clear();
  if (i % 7 == 0)
    for (uint32_t k = 0; k < 3000 + i; ++k) p.longValues[0].push_back(uint8_t(i + k));
}

bool sameRow(const PipedRow& a, const PipedRow& b) {
  if (!(a.row.id == b.row.id) || a.row.columnCount != b.row.columnCount || a.longValues != b.longValues) return false;
  if (a.row.values.size() != b.row.values.size()) return false;
  for (size_t c = 0; c < a.row.values.size(); ++c) {
    const Value& x = a.row.values[c];
    const Value& y = b.row.values[c];
    if (x.null != y.null || x.longField != y.longField || x.bytes != y.bytes) return false;
  }
  return true;
}

void readRows(RowPipeline& pipeline, uint32_t count, uint32_t failAt = UINT32_MAX) {
  for (uint32_t i = 0; i < count; ++i) {
    PipedRow& p = pipeline.room();
    if (i == failAt) throw std::runtime_error("reading failed at " + std::to_string(i));
    fillRow(i, p);
    pipeline.add();
  }
}

class RowPipelineTest : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(OnThreadsOrNot, RowPipelineTest, ::testing::Bool());

// Far more rows than the batches on their way hold, in batches closed by their
// count and by their bytes: the second step sees each as read, with where the
// first step put it.
TEST_P(RowPipelineTest, EveryRowReachesEveryStepWholeAndInOrder) {
  constexpr uint32_t kRows = 20000;
  std::vector<uint32_t> firstSaw, secondSaw, changed;
  RowPipeline pipeline({[&](PipedRow& p) {
                          firstSaw.push_back(p.row.id.page);
                          p.at = RowPointer{p.row.id.page * 2, 1};
                        },
                        [&](PipedRow& p) {
                          const uint32_t i = p.row.id.page;
                          secondSaw.push_back(i);
                          PipedRow expected;
                          fillRow(i, expected);
                          if (!sameRow(p, expected) || !(p.at == RowPointer{i * 2, 1})) changed.push_back(i);
                        }},
                       GetParam());
  pipeline.run([&] { readRows(pipeline, kRows); });
  ASSERT_EQ(firstSaw.size(), kRows);
  ASSERT_EQ(secondSaw.size(), kRows);
  for (uint32_t i = 0; i < kRows; ++i) {
    ASSERT_EQ(firstSaw[i], i) << "the first step took the rows out of order";
    ASSERT_EQ(secondSaw[i], i) << "the second step took the rows out of order";
  }
  EXPECT_TRUE(changed.empty()) << changed.size() << " rows reached the second step changed, the first row "
                               << changed.front();
}

struct FailureCase {
  const char* name;
  uint32_t firstFailsAt, secondFailsAt, readingFailsAt;
  const char* thrown;
  uint32_t rowsThroughBoth;
  // On threads, the second step waits, on the row before its failure, for the
  // first to fail: the failure of the earlier row comes later.
  bool secondWaits = false;
};

class PipelineFailure : public ::testing::TestWithParam<std::tuple<FailureCase, bool>> {};

// Whatever fails first by row is what is thrown, and exactly the rows before the
// failing one went through both steps, as on one thread.
TEST_P(PipelineFailure, EndsAsOnOneThread) {
  const FailureCase& c = std::get<0>(GetParam());
  const bool threaded = std::get<1>(GetParam());
  std::vector<uint32_t> throughBoth;
  std::atomic<bool> firstFailed{false};
  RowPipeline pipeline({[&](PipedRow& p) {
                          if (p.row.id.page != c.firstFailsAt) return;
                          firstFailed = true;
                          throw std::runtime_error("first step failed");
                        },
                        [&](PipedRow& p) {
                          if (p.row.id.page == c.secondFailsAt) throw std::runtime_error("second step failed");
                          if (threaded && c.secondWaits && p.row.id.page + 1 == c.secondFailsAt) {
                            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                            while (!firstFailed && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                          }
                          throughBoth.push_back(p.row.id.page);
                        }},
                       threaded);
  try {
    pipeline.run([&] { readRows(pipeline, 5000, c.readingFailsAt); });
    FAIL() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), c.thrown);
  }
  ASSERT_EQ(throughBoth.size(), c.rowsThroughBoth);
  for (uint32_t i = 0; i < throughBoth.size(); ++i) ASSERT_EQ(throughBoth[i], i);
}

const FailureCase kFailures[] = {
    {"FirstStep", 1300, UINT32_MAX, UINT32_MAX, "first step failed", 1300},
    {"SecondStep", UINT32_MAX, 700, UINT32_MAX, "second step failed", 700},
    {"Reading", UINT32_MAX, UINT32_MAX, 2100, "reading failed at 2100", 2100},
    {"SecondStepBeforeFirst", 3000, 400, UINT32_MAX, "second step failed", 400},
    {"FirstStepBeforeSecond", 250, 900, UINT32_MAX, "first step failed", 250},
    {"StepBeforeReading", UINT32_MAX, 1000, 1001, "second step failed", 1000},
    {"ReadingBeforeStep", 1800, UINT32_MAX, 1799, "reading failed at 1799", 1799},
    {"FirstRow", 0, UINT32_MAX, UINT32_MAX, "first step failed", 0},
    {"EarlierRowFailsLater", 900, 400, UINT32_MAX, "second step failed", 400, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PipelineFailure, ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "OnThreads" : "OnOneThread");
                         });

// A row whose long value alone outweighs the rows a batch may hold: the next row
// is not read until it is through both steps, so that two such values are never
// in memory at once. The first step waits a while for a read it must not see.
TEST(RowPipeline, ARowWithALargeValueIsThroughBeforeTheNextIsRead) {
  constexpr uint32_t kLarge = 40;
  std::atomic<uint32_t> read{0};
  uint32_t readWhileStoring = 0;
  RowPipeline pipeline({[&](PipedRow& p) {
                          if (p.row.id.page != kLarge) return;
                          const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
                          while (read.load() == kLarge + 1 && std::chrono::steady_clock::now() < until)
                            std::this_thread::yield();
                          readWhileStoring = read.load();
                        },
                        [](PipedRow&) {}},
                       true);
  pipeline.run([&] {
    for (uint32_t i = 0; i < 60; ++i) {
      PipedRow& p = pipeline.room();
      fillRow(i, p);
      if (i == kLarge) p.longValues[0].assign(2 * RowPipeline::kBytesOnTheWay, 0x5a);
      read = i + 1;
      pipeline.add();
    }
  });
  EXPECT_EQ(readWhileStoring, kLarge + 1) << "rows were read while the large value was on its way";
}

}  // namespace
}  // namespace jet
