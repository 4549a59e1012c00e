// Pellorin.exe killed at random moments of runs on a database large enough that
// a run takes seconds, then run again. After each kill: the database is as it was
// or its complete compacted copy, and compacted only once the backup holds it as
// it was; the backup is absent or the database as it was; a temporary file is
// the whole compacted copy; nothing is left but these and the one partial copy
// per file being written; and the next run completes, leaving no partial copy.
// Outcomes are counted and printed. Left out unless --kill-runs= asks for them
// (they take minutes); scripts/kill_program.sh runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "driver_config.h"
#include "pellorin_case.h"
#include "window_probe.h"

namespace {

const std::set<std::wstring> kAllowedAfterKill = {
    L"Pellorin.exe",
    L"quarveldb.mdb",
    L"quarveldb_backup.mdb",
    L"quarveldb_temp.mdb",
    L"quarveldb.mdb.pellorin-partial",
    L"quarveldb_backup.mdb.pellorin-partial",
    L"quarveldb_temp.mdb.pellorin-partial",
};

class KillTest : public PellorinCase {
 protected:
  void installDatabase() {
    if (driverConfig().program.empty()) GTEST_SKIP() << "Pellorin.exe was not built";
    folder_ = std::make_unique<TestFolder>();
    folder_->copyIn(driverConfig().program, L"Pellorin.exe");
    folder_->copyIn(driverConfig().killDatabase, L"quarveldb.mdb");
  }
  // Runs the program to its completion message; the time that took.
  DWORD completeRun() {
    start();
    const DWORD began = GetTickCount();
    HWND box = compact(600000);
    const DWORD took = GetTickCount() - began;
    EXPECT_NE(box, nullptr) << "no message after Compact";
    if (!box) return took;
    EXPECT_EQ(readMessageBox(box).text, kCompletionText);
    pressMessageBoxButton(box, L"OK");
    run_.reset();
    return took;
  }
};

TEST_F(KillTest, AtRandomMomentsLosesNothing) {
  const int kills = driverConfig().killRuns;
  if (kills <= 0) GTEST_SKIP() << "kill runs not asked for (--kill-runs=N --kill-database=PATH)";
  ASSERT_FALSE(driverConfig().killDatabase.empty()) << "--kill-database= is needed";

  installDatabase();
  const std::string original = folder_->read(L"quarveldb.mdb");
  const DWORD duration = completeRun();
  const std::string compacted = folder_->read(L"quarveldb.mdb");
  ASSERT_FALSE(compacted.empty() || compacted == original);
  std::cout << "kill runs: one run takes " << duration << " ms; killing " << kills << " runs\n";

  std::mt19937 random(20261218);
  std::map<std::string, int> outcomes;
  int broken = 0;
  for (int i = 0; i < kills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i + 1));
    installDatabase();
    start();
    const DWORD delay = std::uniform_int_distribution<DWORD>(0, duration * 11 / 10)(random);
    pressButton(childWindow(main_, L"Button", L"Compact"));
    Sleep(delay);
    run_.reset();  // terminates the program where it is

    std::string outcome;
    bool ok = true;
    const std::string database = folder_->read(L"quarveldb.mdb");
    const bool hasBackup = GetFileAttributesW(folder_->file(L"quarveldb_backup.mdb").c_str()) !=
                           INVALID_FILE_ATTRIBUTES;
    const std::string backup = hasBackup ? folder_->read(L"quarveldb_backup.mdb") : "";
    outcome += database == original ? "database unchanged" : database == compacted ? "database compacted"
                                                                                  : "DATABASE BROKEN";
    ok &= database == original || database == compacted;
    outcome += !hasBackup ? ", no backup" : backup == original ? ", backup made" : ", BACKUP BROKEN";
    ok &= !hasBackup || backup == original;
    ok &= database != compacted || backup == original;
    const std::vector<std::wstring> names = folder_->names();
    if (std::count(names.begin(), names.end(), L"quarveldb_temp.mdb")) {
      const bool whole = folder_->read(L"quarveldb_temp.mdb") == compacted;
      outcome += whole ? ", compacted copy left" : ", TEMPORARY BROKEN";
      ok &= whole;
    }
    for (const std::wstring& name : names) {
      if (!kAllowedAfterKill.count(name)) {
        outcome += ", OTHER FILE LEFT";
        ok = false;
      } else if (name.size() > 17 && name.compare(name.size() - 17, 17, L".pellorin-partial") == 0) {
        outcome += ", partial " + std::string(name.begin(), name.end() - 17);
      }
    }
    completeRun();
    const bool nextCompletes = folder_->read(L"quarveldb.mdb") == compacted &&
                               folder_->read(L"quarveldb_backup.mdb") == database &&
                               folder_->names() == std::vector<std::wstring>{L"Pellorin.exe", L"quarveldb.mdb",
                                                                             L"quarveldb_backup.mdb"};
    outcome += nextCompletes ? "; next run completes" : "; NEXT RUN FAILED";
    ok &= nextCompletes;
    EXPECT_TRUE(ok) << outcome;
    broken += ok ? 0 : 1;
    ++outcomes[outcome];
  }
  std::cout << "kill runs: " << kills << " kills by outcome:\n";
  for (const auto& [outcome, count] : outcomes) std::cout << "  " << count << "  " << outcome << "\n";
  EXPECT_EQ(broken, 0);
}

}  // namespace
