// The whole procedure under failing and vanishing disks, on the fake runtime with
// an engine double that writes its copy the way the engine does (through a partial
// copy, flushed, renamed). Every file operation of a run is failed in turn with
// each cause, then the power is cut after each: the database is either as it was
// or its complete compacted copy, the backup the previous one or the database as
// it was, never a partial copy left by a failure, and the next run completes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "compaction/cmd_compact_click.h"
#include "platform/fake_runtime.h"

namespace pellorin {
namespace {

const std::wstring kFolder = L"C:\\QuarvelDB";
const std::wstring kDatabase = kFolder + L"\\quarveldb.mdb";
const std::wstring kTemp = kFolder + L"\\quarveldb_temp.mdb";
const std::wstring kBackup = kFolder + L"\\quarveldb_backup.mdb";
const std::string kOriginal = "the database as it was";
const std::string kCompacted = "compacted(" + kOriginal + ")";
const std::string kOlderBackup = "an older backup";

using Files = std::map<std::wstring, std::string>;

bool isPartialCopy(const std::wstring& path) {
  const std::wstring suffix = L".pellorin-partial";
  return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Removes a partial copy a run left, reads the source and writes the target the
// way the engine does, every step a file operation of the runtime.
class PartialCopyEngine : public DatabaseEngine {
 public:
  explicit PartialCopyEngine(FakeRuntime& runtime) : runtime_(runtime) {}
  void CheckCompactable(const std::wstring& source) override { runtime_.fileOperation(source); }
  CompactLosses CompactDatabase(const std::wstring& source, const std::wstring& target) override {
    runtime_.fileOperation(target + L".pellorin-partial");
    runtime_.files.erase(target + L".pellorin-partial");
    runtime_.fileOperation(source);
    runtime_.writeReplacing(target, "compacted(" + runtime_.files.at(source) + ")");
    return {};
  }

 private:
  FakeRuntime& runtime_;
};

std::optional<Failure> run(FakeRuntime& runtime) {
  DBEngineInstance engine([&] { return std::make_unique<PartialCopyEngine>(runtime); });
  std::wstring sDBname, sDBnameTemp;
  try {
    cmdCompact_Click(runtime, engine, {sDBname, sDBnameTemp});
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

const Files kBefore = {{kDatabase, kOriginal}, {kBackup, kOlderBackup}};

// What every interrupted run must leave: the database whole (as it was or its
// compacted copy), the backup the older one or the database as it was, and the
// database replaced only once the backup holds it.
void expectNothingLost(const Files& files) {
  ASSERT_TRUE(files.count(kDatabase)) << "the database is gone";
  const std::string& database = files.at(kDatabase);
  EXPECT_TRUE(database == kOriginal || database == kCompacted) << "database: " << database;
  ASSERT_TRUE(files.count(kBackup)) << "the backup is gone";
  const std::string& backup = files.at(kBackup);
  EXPECT_TRUE(backup == kOlderBackup || backup == kOriginal) << "backup: " << backup;
  if (database == kCompacted) {
    EXPECT_EQ(backup, kOriginal);
  }
  if (files.count(kTemp)) {
    EXPECT_EQ(files.at(kTemp), kCompacted);
  }
}

// After a failure or a cut, a run with nothing in its way completes and cleans up.
void expectNextRunCompletes(const Files& found) {
  FakeRuntime next(kFolder);
  next.files = found;
  const std::string database = found.at(kDatabase);
  ASSERT_EQ(run(next), std::nullopt);
  const Files expected = {{kDatabase, "compacted(" + database + ")"}, {kBackup, database}};
  EXPECT_EQ(next.files, expected);
}

size_t operationsOfACleanRun() {
  FakeRuntime runtime(kFolder);
  runtime.files = kBefore;
  EXPECT_EQ(run(runtime), std::nullopt);
  return runtime.fileOperations();
}

TEST(ProcedureUnderFaults, EveryFileOperationFailingEndsTheRunWithItsFailureAndNothingLost) {
  const Failure causes[] = {
      Failure(kDiskFull, L"Disk full: there is no room left"),
      Failure(kPermissionDenied, L"Permission denied: read-only"),
      Failure(kPermissionDenied, L"Permission denied: in use by another program"),
      Failure(kPathFileAccess, L"Path/File access error: Windows error 1117"),
  };
  const size_t operations = operationsOfACleanRun();
  ASSERT_GT(operations, 10u);
  for (const Failure& cause : causes) {
    for (size_t n = 1; n <= operations; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n) + " fails with " + std::to_string(cause.number()));
      FakeRuntime runtime(kFolder);
      runtime.files = kBefore;
      runtime.failAt(n, cause);
      const std::optional<Failure> raised = run(runtime);
      ASSERT_TRUE(raised.has_value());
      EXPECT_EQ(raised->number(), cause.number());
      EXPECT_EQ(raised->description().rfind(cause.description(), 0), 0u) << "the cause's words come first";
      EXPECT_TRUE(runtime.messages.empty());
      expectNothingLost(runtime.files);
      for (const auto& [path, contents] : runtime.files) EXPECT_FALSE(isPartialCopy(path)) << "left: " << path;
      expectNextRunCompletes(runtime.files);
    }
  }
}

TEST(ProcedureUnderFaults, PowerCutAfterEveryFileOperationLosesNothing) {
  const size_t operations = operationsOfACleanRun();
  for (double torn : {0.0, 0.5}) {
    for (size_t n = 1; n <= operations; ++n) {
      SCOPED_TRACE("power cut after operation " + std::to_string(n) + ", torn " + std::to_string(torn));
      FakeRuntime runtime(kFolder);
      runtime.files = kBefore;
      Files found;
      runtime.cutPowerAfter(n, [&] { found = runtime.afterPowerCut(torn); });
      EXPECT_THROW(run(runtime), PowerCut);
      expectNothingLost(found);
      size_t partials = 0;
      for (const auto& [path, contents] : found) partials += isPartialCopy(path) ? 1 : 0;
      EXPECT_LE(partials, 1u) << "more than one partial copy after one interrupted run";
      expectNextRunCompletes(found);
    }
  }
}

}  // namespace
}  // namespace pellorin
