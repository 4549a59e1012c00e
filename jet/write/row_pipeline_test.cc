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

// Row i: id page i, two values (one NULL every third row, one of i % 50 bytes, and
// of 3000 + i bytes every seventh row of the first 10000, a long-value field every
// fifth).
void fillRow(uint32_t i, Row& row) {
  row.id = RowPointer{i, uint8_t(i % 7)};
  row.columnCount = 2;
  row.values.resize(2);
  row.values[0].null = i % 3 == 0;
  row.values[0].bytes.assign(row.values[0].null ? 0 : 4, uint8_t(i));
  row.values[1].null = false;
  row.values[1].longField = i % 5 == 0;
  row.values[1].bytes.clear();
  const uint32_t length = i % 7 == 0 && i < 10000 ? 3000 + i : i % 50;
  for (uint32_t k = 0; k < length; ++k) row.values[1].bytes.push_back(uint8_t(i + k));
}

bool sameRow(const Row& a, const Row& b) {
  if (!(a.id == b.id) || a.columnCount != b.columnCount || a.values.size() != b.values.size()) return false;
  for (size_t c = 0; c < a.values.size(); ++c) {
    const Value& x = a.values[c];
    const Value& y = b.values[c];
    if (x.null != y.null || x.longField != y.longField || x.bytes != y.bytes) return false;
  }
  return true;
}

// The scan in 40 parts of 0 to 699 rows (the first empty), then one of 3 batches'
// rows, rows numbered on from part to part; reading row `failAt` fails.
struct Scan {
  static constexpr size_t kParts = 41;
  std::vector<uint32_t> starts;  // the first row of each part, then the end
  uint32_t failAt = UINT32_MAX;

  Scan() {
    starts.push_back(0);
    for (size_t p = 0; p + 1 < kParts; ++p) starts.push_back(starts.back() + uint32_t(p * 53 % 700));
    starts.push_back(starts.back() + 3 * RowPipeline::kBatchRows);
  }
  uint32_t rows() const { return starts.back(); }
  void read(RowPipeline& pipeline, size_t reader, size_t part) const {
    for (uint32_t i = starts[part]; i < starts[part + 1]; ++i) {
      Row& row = pipeline.room(reader).row;
      if (i == failAt) throw std::runtime_error("reading failed at " + std::to_string(i));
      fillRow(i, row);
      pipeline.add(reader);
    }
  }
};

// How the pipeline runs: on threads or not, with one reader or two.
struct Mode {
  const char* name;
  bool threaded;
  size_t readers;
};

const Mode kModes[] = {{"OnOneThread", false, 1}, {"OneReader", true, 1}, {"TwoReaders", true, 2}};

class RowPipelineTest : public ::testing::TestWithParam<Mode> {};

INSTANTIATE_TEST_SUITE_P(Modes, RowPipelineTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// Far more rows than the batches on their way hold, in parts that close batches
// early and batches closed by their count and by their bytes: both steps see each
// row as read, in the order of the parts, with where the first step put it.
TEST_P(RowPipelineTest, EveryRowReachesEveryStepWholeAndInOrder) {
  const Scan scan;
  std::vector<uint32_t> firstSaw, secondSaw, changed;
  RowPipeline pipeline({[&](PipedRow& p) {
                          firstSaw.push_back(p.row.id.page);
                          p.at = RowPointer{p.row.id.page * 2, 1};
                        },
                        [&](PipedRow& p) {
                          const uint32_t i = p.row.id.page;
                          secondSaw.push_back(i);
                          Row expected;
                          fillRow(i, expected);
                          if (!sameRow(p.row, expected) || !(p.at == RowPointer{i * 2, 1})) changed.push_back(i);
                        }},
                       GetParam().threaded);
  pipeline.run(GetParam().readers, Scan::kParts, [&](size_t reader, size_t part) { scan.read(pipeline, reader, part); });
  ASSERT_EQ(firstSaw.size(), scan.rows());
  ASSERT_EQ(secondSaw.size(), scan.rows());
  for (uint32_t i = 0; i < scan.rows(); ++i) {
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

class PipelineFailure : public ::testing::TestWithParam<std::tuple<FailureCase, Mode>> {};

// Whatever fails first in the order of the rows is what is thrown, and exactly the
// rows before the failing one went through both steps, as on one thread.
TEST_P(PipelineFailure, EndsAsOnOneThread) {
  const FailureCase& c = std::get<0>(GetParam());
  const Mode& mode = std::get<1>(GetParam());
  Scan scan;
  scan.failAt = c.readingFailsAt;
  std::vector<uint32_t> throughBoth;
  std::atomic<bool> firstFailed{false};
  RowPipeline pipeline({[&](PipedRow& p) {
                          if (p.row.id.page != c.firstFailsAt) return;
                          firstFailed = true;
                          throw std::runtime_error("first step failed");
                        },
                        [&](PipedRow& p) {
                          if (p.row.id.page == c.secondFailsAt) throw std::runtime_error("second step failed");
                          if (mode.threaded && c.secondWaits && p.row.id.page + 1 == c.secondFailsAt) {
                            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                            while (!firstFailed && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                          }
                          throughBoth.push_back(p.row.id.page);
                        }},
                       mode.threaded);
  try {
    pipeline.run(mode.readers, Scan::kParts, [&](size_t reader, size_t part) { scan.read(pipeline, reader, part); });
    FAIL() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), c.thrown);
  }
  ASSERT_EQ(throughBoth.size(), c.rowsThroughBoth);
  for (uint32_t i = 0; i < throughBoth.size(); ++i) ASSERT_EQ(throughBoth[i], i);
}

// Of the scan, part 3 holds rows 159 to 317 and part 4 rows 318 to 529 (the second
// reader reads the odd parts).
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
    {"OddPartsReadingFirst", 320, UINT32_MAX, 200, "reading failed at 200", 200},
    {"StepBeforeAnEvenPartsReading", 200, UINT32_MAX, 320, "first step failed", 200},
};

INSTANTIATE_TEST_SUITE_P(Cases, PipelineFailure, ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::ValuesIn(kModes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// A row whose value alone outweighs the rows a batch may hold: its reader reads no
// further row until it is through both steps, so that two such values are never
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
  pipeline.run(1, 1, [&](size_t, size_t) {
    for (uint32_t i = 0; i < 60; ++i) {
      Row& row = pipeline.room(0).row;
      fillRow(i, row);
      if (i == kLarge) row.values[1].bytes.assign(2 * RowPipeline::kBytesOnTheWay, 0x5a);
      read = i + 1;
      pipeline.add(0);
    }
  });
  EXPECT_EQ(readWhileStoring, kLarge + 1) << "rows were read while the large value was on its way";
}

}  // namespace
}  // namespace jet
