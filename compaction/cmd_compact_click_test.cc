#include "compaction/cmd_compact_click.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/fake_runtime.h"

namespace pellorin {
namespace {

const std::wstring kFolder = L"C:\\QuarvelDB";
const std::wstring kDatabase = kFolder + L"\\quarveldb.mdb";
const std::wstring kTemp = kFolder + L"\\quarveldb_temp.mdb";
const std::wstring kBackup = kFolder + L"\\quarveldb_backup.mdb";

// The engine's number for a database that does not exist.
constexpr int kDatabaseNotFound = 3024;

// What the fake engine is told to do.
struct EngineScript {
  std::optional<Failure> refusal;  // CheckCompactable's (and so CompactDatabase's)
  std::optional<Failure> failure;  // CompactDatabase's alone
  CompactLosses losses;
};

// Writes "compacted(<source contents>)" to the target, in the runtime's files; refuses
// a source that is not there, as the engine does.
class FakeEngine : public DatabaseEngine {
 public:
  FakeEngine(FakeRuntime& runtime, const EngineScript& script) : runtime_(runtime), script_(script) {}

  void CheckCompactable(const std::wstring& source) override {
    runtime_.log.push_back(L"CheckCompactable " + source);
    refuse(source);
  }

  CompactLosses CompactDatabase(const std::wstring& source, const std::wstring& target) override {
    runtime_.log.push_back(L"CompactDatabase " + source + L" -> " + target);
    refuse(source);
    if (script_.failure) throw *script_.failure;
    runtime_.files[target] = "compacted(" + runtime_.files.at(source) + ")";
    return script_.losses;
  }

 private:
  void refuse(const std::wstring& source) {
    if (script_.refusal) throw *script_.refusal;
    if (!runtime_.files.count(source)) throw Failure(kDatabaseNotFound, L"not found: " + source);
  }

  FakeRuntime& runtime_;
  const EngineScript& script_;
};

class CompactionTest : public ::testing::Test {
 protected:
  CompactionTest()
      : runtime_(kFolder), DBEngine_([this] {
          runtime_.log.push_back(L"create DBEngine");
          return std::make_unique<FakeEngine>(runtime_, engine_);
        }) {
    runtime_.files[kDatabase] = "db";
  }

  // Runs the procedure; returns the failure that left it, if any.
  std::optional<Failure> click() {
    try {
      cmdCompact_Click(runtime_, DBEngine_, {sDBname_, sDBnameTemp_});
    } catch (const Failure& failure) {
      return failure;
    }
    return std::nullopt;
  }

  FakeRuntime runtime_;
  EngineScript engine_;
  DBEngineInstance DBEngine_;
  std::wstring sDBname_;
  std::wstring sDBnameTemp_;
};

TEST_F(CompactionTest, RunsTheStepsInOrderAndLeavesTheCompactedDatabaseAndItsBackup) {
  EXPECT_EQ(click(), std::nullopt);

  const std::vector<std::wstring> expected = {
      L"appFolder",
      L"appFolder",
      L"appFolder",
      L"create DBEngine",
      L"CheckCompactable " + kDatabase,
      L"copyFile " + kDatabase + L" -> " + kBackup,
      L"CompactDatabase " + kDatabase + L" -> " + kTemp,
      L"copyFile " + kTemp + L" -> " + kDatabase,
      L"deleteFile " + kTemp,
      L"msgBox Quarvel Database has been compacted.",
  };
  EXPECT_EQ(runtime_.log, expected);
  const std::map<std::wstring, std::string> files = {{kDatabase, "compacted(db)"},
                                                     {kBackup, "db"}};
  EXPECT_EQ(runtime_.files, files);
  EXPECT_EQ(sDBname_, kDatabase);
  EXPECT_EQ(sDBnameTemp_, kTemp);
}

// The second run compacts the compacted file, replaces the backup with it, and
// reuses the engine object made by the first.
TEST_F(CompactionTest, SecondRunReusesTheEngineAndReplacesTheBackup) {
  ASSERT_EQ(click(), std::nullopt);
  runtime_.log.clear();
  ASSERT_EQ(click(), std::nullopt);

  EXPECT_EQ(std::count(runtime_.log.begin(), runtime_.log.end(), L"create DBEngine"), 0);
  EXPECT_EQ(runtime_.files[kBackup], "compacted(db)");
  EXPECT_EQ(runtime_.files[kDatabase], "compacted(compacted(db))");
  EXPECT_EQ(runtime_.messages.size(), 2u);
}

// A temporary file left by an interrupted run is handed to the engine as its
// target (which replaces it) and not deleted beforehand.
TEST_F(CompactionTest, LeftoverTemporaryFileIsNotDeletedBeforeTheEngineRuns) {
  runtime_.files[kTemp] = "leftover";
  ASSERT_EQ(click(), std::nullopt);
  const auto compact = std::find(runtime_.log.begin(), runtime_.log.end(),
                                 L"CompactDatabase " + kDatabase + L" -> " + kTemp);
  const auto remove = std::find(runtime_.log.begin(), runtime_.log.end(), L"deleteFile " + kTemp);
  EXPECT_LT(compact, remove);
  EXPECT_EQ(std::count_if(runtime_.log.begin(), runtime_.log.end(),
                          [](const std::wstring& e) { return e.rfind(L"deleteFile", 0) == 0; }),
            1);
}

struct StepFailure {
  const char* name;
  int step;
  std::wstring failingPath;  // file step made to fail; empty: the engine fails
  bool databaseMissing;
  std::vector<std::wstring> lastCalls;  // the log from the failing call on
  std::map<std::wstring, std::string> files;
  bool engineCreated;
};

class StepFailureTest : public CompactionTest,
                        public ::testing::WithParamInterface<StepFailure> {};

// The first failing step ends the run with its failure unchanged: no later step
// runs, no message is shown, and what earlier steps wrote stays on disk.
TEST_P(StepFailureTest, EndsTheRunAtTheFailingStep) {
  const StepFailure& c = GetParam();
  const Failure failure(70, L"Permission denied: \"somewhere\"");
  if (c.databaseMissing) runtime_.files.clear();
  if (c.failingPath.empty()) engine_.failure = failure;
  else runtime_.failOn(c.failingPath, failure);

  const std::optional<Failure> raised = click();

  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->number(), c.databaseMissing ? kDatabaseNotFound : failure.number());
  if (!c.databaseMissing) {
    EXPECT_EQ(raised->description().substr(0, failure.description().size()), failure.description());
  }
  // Only a failed copy back leaves a compacted copy for the report to point to.
  const bool namesTheCopy = raised->description().find(L"compacted copy is in \"" + kTemp + L"\"") !=
                            std::wstring::npos;
  EXPECT_EQ(namesTheCopy, c.step == 7) << raised->description();
  const std::vector<std::wstring> last(runtime_.log.end() - c.lastCalls.size(),
                                       runtime_.log.end());
  EXPECT_EQ(last, c.lastCalls);
  EXPECT_TRUE(runtime_.messages.empty());
  EXPECT_EQ(runtime_.files, c.files);
  EXPECT_EQ(DBEngine_.exists(), c.engineCreated);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepFailureTest,
    ::testing::Values(
        StepFailure{"NoDatabase", 4, L"", true,
                    {L"create DBEngine", L"CheckCompactable " + kDatabase}, {}, true},
        StepFailure{"BackupCopy", 5, kBackup, false,
                    {L"copyFile " + kDatabase + L" -> " + kBackup}, {{kDatabase, "db"}}, true},
        StepFailure{"Engine", 6, L"", false,
                    {L"copyFile " + kDatabase + L" -> " + kBackup,
                     L"CompactDatabase " + kDatabase + L" -> " + kTemp},
                    {{kDatabase, "db"}, {kBackup, "db"}}, true},
        StepFailure{"CopyBack", 7, kDatabase, false,
                    {L"copyFile " + kTemp + L" -> " + kDatabase},
                    {{kDatabase, "db"}, {kBackup, "db"}, {kTemp, "compacted(db)"}}, true},
        StepFailure{"DeleteTemporary", 8, kTemp, false, {L"deleteFile " + kTemp},
                    {{kDatabase, "compacted(db)"}, {kBackup, "db"}, {kTemp, "compacted(db)"}},
                    true}),
    [](const ::testing::TestParamInfo<StepFailure>& info) {
      return "Step" + std::to_string(info.param.step) + info.param.name;
    });

// A database the engine refuses ends the run at the check, before the backup: an
// earlier backup stays as it was, nothing else is written, and the refusal reaches
// the caller unchanged.
TEST_F(CompactionTest, RefusedDatabaseLeavesTheEarlierBackupAsItWas) {
  const Failure refusals[] = {
      Failure(3343, L"not a database"), Failure(3031, L"password"), Failure(3049, L"catalog unreadable"),
      Failure(3356, L"in use"), Failure(kDatabaseNotFound, L"not found")};
  for (const Failure& refusal : refusals) {
    SCOPED_TRACE(refusal.number());
    runtime_.files = {{kDatabase, "bad"}, {kBackup, "earlier backup"}};
    runtime_.log.clear();
    engine_.refusal = refusal;

    const std::optional<Failure> raised = click();

    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), refusal.number());
    EXPECT_EQ(raised->description(), refusal.description());
    const std::vector<std::wstring> last = {L"CheckCompactable " + kDatabase};
    EXPECT_EQ(std::vector<std::wstring>(runtime_.log.end() - 1, runtime_.log.end()), last);
    const std::map<std::wstring, std::string> files = {{kDatabase, "bad"}, {kBackup, "earlier backup"}};
    EXPECT_EQ(runtime_.files, files);
    EXPECT_TRUE(runtime_.messages.empty());
  }
}

// What the repair could not recover is the message's second line; with no loss the
// message is the one line alone.
TEST_F(CompactionTest, MessageSaysWhatTheRepairCouldNotRecover) {
  const std::wstring compacted = L"Quarvel Database has been compacted.";
  const std::wstring backup = L" could not be recovered; quarveldb_backup.mdb keeps the database as it was.";
  const struct {
    CompactLosses losses;
    std::wstring message;
  } cases[] = {
      {{0, 0, false}, compacted},
      {{151, 0, false}, compacted + L"\n151 rows" + backup},
      {{1, 0, false}, compacted + L"\n1 row" + backup},
      {{0, 1, false}, compacted + L"\n1 value" + backup},
      {{3, 2, false}, compacted + L"\n3 rows and 2 values" + backup},
      {{2, 0, true}, compacted + L"\nAt least 2 rows" + backup},
  };
  for (const auto& c : cases) {
    engine_.losses = c.losses;
    runtime_.messages.clear();
    ASSERT_EQ(click(), std::nullopt);
    ASSERT_EQ(runtime_.messages.size(), 1u);
    EXPECT_EQ(runtime_.messages.front(), c.message);
    EXPECT_EQ(runtime_.files[kBackup], "db") << "the backup keeps the database as it was";
    runtime_.files = {{kDatabase, "db"}};
  }
}

// An engine that cannot be created fails step 4 like the engine itself would,
// and the next run tries to create it again.
TEST_F(CompactionTest, EngineThatCannotBeCreatedFailsTheRunAndIsRetriedNextTime) {
  int attempts = 0;
  DBEngineInstance failing([&]() -> std::unique_ptr<DatabaseEngine> {
    ++attempts;
    throw Failure(429, L"The database engine could not be started.");
  });
  for (int run = 0; run < 2; ++run) {
    try {
      cmdCompact_Click(runtime_, failing, {sDBname_, sDBnameTemp_});
      FAIL() << "the run should have failed";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), 429);
    }
  }
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(runtime_.files.count(kBackup), 0u);
  EXPECT_EQ(runtime_.files.count(kTemp), 0u);
}

// Paths are the folder as reported, one backslash, the name: at a drive's root
// that gives two backslashes in a row.
TEST(CompactionPaths, AreBuiltFromTheFolderAsReported) {
  const struct {
    std::wstring folder;
    std::wstring prefix;  // of each of the three paths
  } cases[] = {
      {L"C:\\QuarvelDB", L"C:\\QuarvelDB\\"},
      {L"D:\\", L"D:\\\\"},
      {L"C:\\Program Files\\Quarvel Daten für Jürgen",
       L"C:\\Program Files\\Quarvel Daten für Jürgen\\"},
  };
  for (const auto& c : cases) {
    FakeRuntime runtime(c.folder);
    runtime.files[c.prefix + L"quarveldb.mdb"] = "db";
    const EngineScript script;
    DBEngineInstance engine([&] { return std::make_unique<FakeEngine>(runtime, script); });
    std::wstring sDBname, sDBnameTemp;
    cmdCompact_Click(runtime, engine, {sDBname, sDBnameTemp});

    EXPECT_EQ(sDBname, c.prefix + L"quarveldb.mdb");
    EXPECT_EQ(sDBnameTemp, c.prefix + L"quarveldb_temp.mdb");
    EXPECT_EQ(runtime.log[3], L"CheckCompactable " + c.prefix + L"quarveldb.mdb");
    EXPECT_EQ(runtime.log[4], L"copyFile " + c.prefix + L"quarveldb.mdb -> " + c.prefix +
                                  L"quarveldb_backup.mdb");
    EXPECT_EQ(runtime.log[5], L"CompactDatabase " + c.prefix + L"quarveldb.mdb -> " +
                                  c.prefix + L"quarveldb_temp.mdb");
  }
}

}  // namespace
}  // namespace pellorin
