// The engine under failing and vanishing disks. Every operation of a compaction of
// a real file is made to fail in turn, with each cause: the failure carries the
// cause's number, the earlier target is as it was and no partial copy is left.
// Then the power is cut after each operation in turn, losing what was not flushed
// or keeping a torn part of it: the target is found either as it was or as the
// whole copy, and the next run completes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "jet/db_engine.h"
#include "jet/error.h"
#include "jet/env/fault_env.h"
#include "jet/env/memory_env.h"
#include "jet/partial_copy.h"
#include "jet/test_files.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

using testing::FaultEnv;
using testing::Files;
using testing::MemoryEnv;
using testing::Op;
using testing::PowerCut;

const std::vector<uint8_t> kEarlierTarget = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// Small real files, one per format, so that every operation can be failed in turn.
const char* const kSamples[] = {"jet3/delTestV1997.mdb", "jet4/delTestV2000.mdb"};

const FileFault kFaults[] = {FileFault::kDiskFull, FileFault::kAccessDenied, FileFault::kSharingViolation,
                             FileFault::kIoError};

const char* faultName(FileFault fault) {
  switch (fault) {
    case FileFault::kDiskFull: return "DiskFull";
    case FileFault::kAccessDenied: return "AccessDenied";
    case FileFault::kSharingViolation: return "SharingViolation";
    case FileFault::kIoError: return "IoError";
  }
  return "";
}

bool readsTheDatabase(Op op) { return op == Op::kOpen || op == Op::kRead || op == Op::kReadBack; }

// The number a failure of `op` with `fault` must carry.
int expectedNumber(Op op, FileFault fault) {
  switch (fault) {
    case FileFault::kDiskFull: return readsTheDatabase(op) ? kPathFileAccess : kDiskFull;
    case FileFault::kAccessDenied: return kPermissionDenied;
    case FileFault::kSharingViolation: return readsTheDatabase(op) ? kAlreadyInUse : kPermissionDenied;
    case FileFault::kIoError: return kPathFileAccess;
  }
  return 0;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct FaultCase {
  const char* sample;
  FileFault fault;
};

class EveryOperationFails : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_FIXTURES();
    folder_ = fs::temp_directory_path() / ("pellorin-faults-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    source_ = (folder_ / "source.mdb").string();
    target_ = (folder_ / "target.mdb").string();
    fs::copy_file(testing::fixture(GetParam().sample), source_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::string source_, target_;
};

TEST_P(EveryOperationFails, WithTheNumberOfItsCauseAndNothingLeft) {
  const std::vector<uint8_t> sourceBytes = testing::readBytes(source_);
  FaultEnv counting(FileEnv::system());
  DBEngine(counting).CompactDatabase(source_, target_);
  const std::vector<uint8_t> copy = testing::readBytes(target_);
  const std::vector<Op> ops = counting.ops();
  ASSERT_GT(ops.size(), 10u);

  for (size_t n = 1; n <= ops.size(); ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(ops.size()) + ": " +
                 testing::opName(ops[n - 1]));
    writeFile(target_, kEarlierTarget);
    FaultEnv failing(FileEnv::system());
    failing.failAt(n, GetParam().fault);
    int number = 0;
    std::string text;
    try {
      DBEngine(failing).CompactDatabase(source_, target_);
    } catch (const Error& e) {
      number = e.number();
      text = e.description();
    }
    EXPECT_EQ(number, expectedNumber(ops[n - 1], GetParam().fault)) << text;
    EXPECT_NE(text.find(readsTheDatabase(ops[n - 1]) ? ".mdb" : "target.mdb"), std::string::npos) << text;
    // Past the rename the target is the copy already; before it, as it was.
    EXPECT_EQ(testing::readBytes(target_), ops[n - 1] == Op::kFlushFolder ? copy : kEarlierTarget);
    EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"source.mdb", "target.mdb"}));
    ASSERT_EQ(testing::readBytes(source_), sourceBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryOperationFails, ::testing::ValuesIn([] {
                           std::vector<FaultCase> cases;
                           for (const char* sample : kSamples)
                             for (FileFault fault : kFaults) cases.push_back({sample, fault});
                           return cases;
                         }()),
                         [](const auto& info) {
                           std::string name = std::string(info.param.sample).substr(0, 4) + "_" +
                                              faultName(info.param.fault);
                           return name;
                         });

struct CutCase {
  const char* name;
  const char* sample;
  bool leftoverPartial;  // an earlier interrupted run left its partial copy
  bool torn;             // part of the unflushed writes reaches the disk
};

const CutCase kCuts[] = {
    {"Jet3UnflushedLost", "jet3/delTestV1997.mdb", false, false},
    {"Jet3TornWrites", "jet3/delTestV1997.mdb", false, true},
    {"Jet4UnflushedLost", "jet4/delTestV2000.mdb", false, false},
    {"Jet4TornWrites", "jet4/delTestV2000.mdb", false, true},
    {"Jet4TornWritesAfterAnInterruptedRun", "jet4/delTestV2000.mdb", true, true},
};

class PowerCutAfterEveryOperation : public ::testing::TestWithParam<CutCase> {};

TEST_P(PowerCutAfterEveryOperation, LeavesTheTargetWholeAndTheNextRunCompletes) {
  SKIP_WITHOUT_FIXTURES();
  const CutCase& c = GetParam();
  const std::string source = "/db/source.mdb", target = "/db/target.mdb";
  const std::string partial = partialCopyOf(target);
  Files before = {{source, testing::readBytes(testing::fixture(c.sample))}, {target, kEarlierTarget}};
  if (c.leftoverPartial) before[partial] = std::vector<uint8_t>(4096, 0xEE);

  MemoryEnv clean(before);
  FaultEnv counting(clean);
  DBEngine(counting).CompactDatabase(source, target);
  const std::vector<uint8_t> copy = clean.files().at(target);
  const size_t operations = counting.ops().size();

  for (size_t n = 1; n <= operations; ++n) {
    SCOPED_TRACE("power cut after operation " + std::to_string(n) + " of " + std::to_string(operations) + ": " +
                 testing::opName(counting.ops()[n - 1]));
    MemoryEnv disk(before);
    FaultEnv cutting(disk);
    // Torn: a different share of the unflushed bytes survives at each point.
    const double kept = c.torn ? double(n % 8 + 1) / 9.0 : 0.0;
    Files found;
    cutting.cutPowerAfter(n, [&] { found = disk.afterPowerCut(kept); });
    EXPECT_THROW(DBEngine(cutting).CompactDatabase(source, target), PowerCut);

    ASSERT_EQ(found.at(source), before.at(source));
    ASSERT_TRUE(found.count(target));
    EXPECT_TRUE(found.at(target) == kEarlierTarget || found.at(target) == copy) << "the target is neither";
    found.erase(source);
    found.erase(target);
    found.erase(partial);
    EXPECT_TRUE(found.empty()) << "a file other than the one partial copy: " << found.begin()->first;

    MemoryEnv restarted(disk.afterPowerCut(kept));
    DBEngine(restarted).CompactDatabase(source, target);
    Files after = restarted.files();
    EXPECT_EQ(after.at(target), copy);
    EXPECT_EQ(after.count(partial), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, PowerCutAfterEveryOperation, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jet
