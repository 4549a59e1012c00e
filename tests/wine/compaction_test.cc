// cmdCompact_Click on real databases, seen from outside the program: the
// completion message, and what the folder holds afterwards (backup, database,
// no temporary file). Failures go to the failure report, which ends the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "driver_config.h"
#include "jet/format.h"
#include "jet/format/coding.h"
#include "jet/header.h"
#include "pellorin_case.h"
#include "window_probe.h"

namespace {

const std::vector<std::wstring> kFilesAfterCompaction = {L"Pellorin.exe", L"quarveldb.mdb",
                                                         L"quarveldb_backup.mdb"};

// Runs the Windows jettool with these arguments; its exit code, or -1 when it
// could not be run to its end.
int runJettool(const std::wstring& arguments, DWORD timeoutMs = 60000) {
  std::wstring commandLine = L"\"" + driverConfig().jettool + L"\" " + arguments;
  // Its report would only clutter the driver's output.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                           0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(driverConfig().jettool.c_str(), commandLine.data(), nullptr,
                                      nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(nul);
  if (!started) return -1;
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

// What the engine makes of `source`, compacted by jettool on its own; jettool says
// with `exitCode` 1 that the repair lost rows or values.
std::string engineOutput(const std::wstring& source, int exitCode = 0) {
  TestFolder scratch;
  const std::wstring target = scratch.file(L"compacted.mdb");
  if (runJettool(L"compact \"" + source + L"\" \"" + target + L"\"") != exitCode) return "";
  return scratch.read(L"compacted.mdb");
}

// The page size of Jet 4 files.
constexpr size_t kJet4Page = 4096;

// `bytes` with page `page` (of a Jet 4 file) all zero.
std::string withZeroedPage(std::string bytes, size_t page) {
  std::fill(bytes.begin() + page * kJet4Page, bytes.begin() + (page + 1) * kJet4Page, '\0');
  return bytes;
}

// `bytes` (a Jet 4 file) with every data page of its catalog (MSysObjects, whose
// definition is page 2) and every other table definition zeroed: no table is
// named any more, and none is left to find.
std::string withNoTableLeft(std::string bytes) {
  const jet::Format& format = jet::formatFor(jet::Version::kJet4);
  for (size_t page = 3; page < bytes.size() / kJet4Page; ++page) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + page * kJet4Page);
    const bool catalogRows = p[0] == jet::kPageData && jet::getU32(p + format.dataOwner) == 2;
    if (catalogRows || p[0] == jet::kPageTableDefinition) bytes = withZeroedPage(bytes, page);
  }
  return bytes;
}

// `bytes` (a Jet 4 file) with a database password set.
std::string withPassword(std::string bytes) {
  auto* page0 = reinterpret_cast<uint8_t*>(bytes.data());
  const jet::Format& format = jet::formatFor(jet::Version::kJet4);
  jet::applyHeaderMask(format, page0);
  page0[jet::kHeaderPassword] ^= 'q';
  jet::applyHeaderMask(format, page0);
  return bytes;
}

class CompactionTest : public PellorinCase {
 protected:
  // The message box shows the completion message and nothing else; pressing OK
  // closes it and leaves the main window open. Callers stop at a fatal failure
  // here: without a completed run there is nothing more to check.
  void expectCompletion(HWND box) {
    ASSERT_NE(box, nullptr) << "no message box after Compact";
    const MessageBoxView view = readMessageBox(box);
    EXPECT_EQ(view.title, L"Pellorin");
    ASSERT_EQ(view.text, kCompletionText);
    EXPECT_EQ(view.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_FALSE(view.hasIcon);
    pressMessageBoxButton(box, L"OK");
    ASSERT_TRUE(waitFor([&] { return !IsWindow(box); }, 5000)) << "OK did not close the message";
    ASSERT_TRUE(waitIdle(main_)) << "the click did not end";
    EXPECT_TRUE(IsWindowVisible(main_)) << "the main window stays open";
  }

  // The backup holds `before`; no temporary file is left; the database is the
  // engine's compacted copy of `before`: sound by jettool's check, and the very
  // bytes jettool's own compaction of the backup gives (the engine writes the
  // same copy every time, so a compacted database compacts to itself). A repair
  // that lost rows or values makes jettool exit with 1.
  void expectCompacted(const std::string& before, bool repairLost = false) {
    EXPECT_EQ(folder_->names(), kFilesAfterCompaction);
    EXPECT_TRUE(folder_->read(L"quarveldb_backup.mdb") == before) << "backup differs";
    const std::string after = folder_->read(L"quarveldb.mdb");
    EXPECT_FALSE(after.empty());
    if (driverConfig().jettool.empty()) return;
    EXPECT_EQ(runJettool(L"check \"" + folder_->file(L"quarveldb.mdb") + L"\" --strict"), 0);
    EXPECT_TRUE(after == engineOutput(folder_->file(L"quarveldb_backup.mdb"), repairLost ? 1 : 0))
        << "the database is not the engine's compacted copy of the backup";
  }
};

struct Database {
  const wchar_t* fixture;
  bool hasDeletedRows;  // compaction must then give a smaller file
};

// The four kinds of file QuarvelDB may hold: Jet 4 and Jet 3, with and without
// deleted rows.

class CompactionOfDatabaseTest : public CompactionTest,
                                 public testing::WithParamInterface<Database> {};

TEST_P(CompactionOfDatabaseTest, BacksUpCompactsAndReports) {
  startWith(GetParam().fixture);
  if (IsSkipped()) return;
  HWND box = compact();
  if (box) screenshot(L"completion-message", {main_, box});
  ASSERT_NO_FATAL_FAILURE(expectCompletion(box));
  expectCompacted(original_);
  const std::string compacted = folder_->read(L"quarveldb.mdb");
  EXPECT_FALSE(compacted == original_) << "the database was not rewritten";
  if (GetParam().hasDeletedRows) {
    EXPECT_LT(compacted.size(), original_.size());
  }
}

const Database kDatabases[] = {
    {L"jet4/delTestV2000.mdb", true},
    {L"jet3/delTestV1997.mdb", true},
    {L"jet4/indexTestV2003.mdb", false},
    {L"jet3/testV1997.mdb", false},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, CompactionOfDatabaseTest, testing::ValuesIn(kDatabases),
                         [](const testing::TestParamInfo<Database>& info) {
                           std::wstring name = info.param.fixture;
                           std::string id;
                           for (wchar_t c : name.substr(name.find(L'/') + 1)) {
                             if (iswalnum(c)) id += char(c);
                           }
                           return id;
                         });

TEST_F(CompactionTest, TwoRunsInARowEachReplaceTheBackup) {
  startWith(L"jet4/delTestV2000.mdb");
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(expectCompletion(compact()));
  const std::string afterFirst = folder_->read(L"quarveldb.mdb");
  ASSERT_NO_FATAL_FAILURE(expectCompletion(compact()));
  // The second run compacts what the first left and backs that up.
  expectCompacted(afterFirst);
}

TEST_F(CompactionTest, LeftoverTemporaryFileIsReplacedAndRemoved) {
  install(L"jet4/delTestV2000.mdb");
  if (IsSkipped()) return;
  folder_->write(L"quarveldb_temp.mdb", "left by an interrupted run");
  start();
  ASSERT_NO_FATAL_FAILURE(expectCompletion(compact()));
  expectCompacted(original_);
}

TEST_F(CompactionTest, EarlierBackupIsReplaced) {
  install(L"jet4/delTestV2000.mdb");
  if (IsSkipped()) return;
  folder_->write(L"quarveldb_backup.mdb", "an older backup");
  start();
  ASSERT_NO_FATAL_FAILURE(expectCompletion(compact()));
  expectCompacted(original_);
}

// Each way of pressing Compact, by mouse, by keyboard on the focused button, or
// by the button's own message, runs the compaction.
struct Press {
  const char* name;
  void (*press)(HWND button);
};

const Press kPresses[] = {
    {"ButtonMessage", pressButton},
    {"MouseClick", [](HWND button) { clickCentre(button, 1); }},
    {"EnterKey", [](HWND button) { postKey(button, VK_RETURN); }},
    {"SpaceKey", [](HWND button) { postKey(button, VK_SPACE); }},
};

class PressTest : public CompactionTest, public testing::WithParamInterface<Press> {};

TEST_P(PressTest, RunsTheCompaction) {
  startWith(L"jet4/delTestV2000.mdb");
  if (IsSkipped()) return;
  HWND button = childWindow(main_, L"Button", L"Compact");
  ASSERT_EQ(waitFocus(main_, button), button);
  SetForegroundWindow(main_);
  GetParam().press(button);
  ASSERT_NO_FATAL_FAILURE(expectCompletion(run_->waitWindow(L"#32770", L"", 60000)));
  expectCompacted(original_);
}

INSTANTIATE_TEST_SUITE_P(Presses, PressTest, testing::ValuesIn(kPresses),
                         [](const testing::TestParamInfo<Press>& info) { return info.param.name; });

// Two presses given while the first compaction is still busy (the second is
// queued behind the first) start one run only: one message, one backup of the
// original database. The database is large enough for the run to take a while.
const Press kDoublePresses[] = {
    {"MouseClicks", [](HWND button) { clickCentre(button, 2); }},
    {"ButtonMessages",
     [](HWND button) {
       pressButton(button);
       pressButton(button);
     }},
};

class PressWhileBusyTest : public CompactionTest, public testing::WithParamInterface<Press> {};

TEST_P(PressWhileBusyTest, DoesNotStartASecondRun) {
  startWith(L"jet4/testV2003.mdb");
  if (IsSkipped()) return;
  SetForegroundWindow(main_);
  GetParam().press(childWindow(main_, L"Button", L"Compact"));
  ASSERT_NO_FATAL_FAILURE(expectCompletion(run_->waitWindow(L"#32770", L"", 60000)));
  EXPECT_EQ(run_->waitWindow(L"#32770", L"", 2000), nullptr) << "a second run followed";
  expectCompacted(original_);
}

INSTANTIATE_TEST_SUITE_P(DoublePresses, PressWhileBusyTest, testing::ValuesIn(kDoublePresses),
                         [](const testing::TestParamInfo<Press>& info) { return info.param.name; });

// A database that cannot be read stops the run before the backup: the failure
// report gives the number and names the file, the program ends, and the folder
// holds what it held before.
struct Unreadable {
  const char* name;
  const wchar_t* fixture;  // empty: no database at all
  bool locked;             // held open without sharing by another program
  const wchar_t* number;
  std::vector<std::wstring> files;
};

const Unreadable kUnreadables[] = {
    {"MissingDatabase", L"", false, L"'3024'", {L"Pellorin.exe"}},
    {"LockedDatabase", L"jet4/delTestV2000.mdb", true, L"'3356'",
     {L"Pellorin.exe", L"quarveldb.mdb"}},
};

class UnreadableDatabaseTest : public CompactionTest,
                               public testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableDatabaseTest, IsReportedAndEndsTheProgram) {
  install(GetParam().fixture);
  if (IsSkipped()) return;
  HANDLE lock = INVALID_HANDLE_VALUE;
  if (GetParam().locked) {
    lock = CreateFileW(folder_->file(L"quarveldb.mdb").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  }
  start();
  HWND report = compact();
  ASSERT_NE(report, nullptr) << "no failure report";
  screenshot(std::wstring(L"failure-report-") + (GetParam().locked ? L"locked" : L"missing"),
             {report});
  const MessageBoxView view = readMessageBox(report);
  EXPECT_EQ(view.title, L"Pellorin");
  EXPECT_NE(view.text.find(GetParam().number), std::wstring::npos) << view.text;
  EXPECT_NE(view.text.find(L"quarveldb.mdb"), std::wstring::npos) << "names the file";
  pressMessageBoxButton(report, L"OK");
  ASSERT_TRUE(run_->waitExit()) << "the program did not end after the report";
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  EXPECT_EQ(folder_->names(), GetParam().files);
  if (!original_.empty()) {
    EXPECT_TRUE(folder_->read(L"quarveldb.mdb") == original_);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Unreadables, UnreadableDatabaseTest, testing::ValuesIn(kUnreadables),
    [](const testing::TestParamInfo<Unreadable>& info) { return info.param.name; });

// A damaged database is repaired: the rows of a zeroed data page of Table1 (page 18,
// 151 of its 512 rows) are lost, the message says so on its second line, the backup
// keeps the damaged file and the database is the engine's repaired copy.
TEST_F(CompactionTest, DamagedDatabaseIsRepairedAndTheLossSaid) {
  install(L"jet4/compIndexTestV2000.mdb");
  if (IsSkipped()) return;
  original_ = withZeroedPage(original_, 18);
  folder_->write(L"quarveldb.mdb", original_);
  start();
  HWND box = compact();
  ASSERT_NE(box, nullptr) << "no message box after Compact";
  screenshot(L"repair-message", {main_, box});
  const MessageBoxView view = readMessageBox(box);
  EXPECT_EQ(view.title, L"Pellorin");
  EXPECT_EQ(view.text, std::wstring(kCompletionText) +
                           L"\n151 rows could not be recovered; quarveldb_backup.mdb keeps the "
                           L"database as it was.");
  EXPECT_EQ(view.buttons, std::vector<std::wstring>{L"OK"});
  pressMessageBoxButton(box, L"OK");
  ASSERT_TRUE(waitFor([&] { return !IsWindow(box); }, 5000)) << "OK did not close the message";
  ASSERT_TRUE(waitIdle(main_)) << "the click did not end";
  expectCompacted(original_, true);
}

// A database the engine refuses as a whole, beside a good earlier backup: the
// failure report gives the refusal's number, and both files stay as they were.
struct Refused {
  const char* name;
  std::string (*damage)(std::string good);
  const wchar_t* number;
};

const Refused kRefused[] = {
    {"ZeroBytes", [](std::string) { return std::string(); }, L"'3343'"},
    {"PasswordProtected", withPassword, L"'3031'"},
    {"NoTableLeft", withNoTableLeft, L"'3049'"},
};

class RefusedDatabaseTest : public CompactionTest, public testing::WithParamInterface<Refused> {};

TEST_P(RefusedDatabaseTest, KeepsTheEarlierBackup) {
  install(L"jet4/delTestV2000.mdb");
  if (IsSkipped()) return;
  const std::string backup = original_;
  const std::string bad = GetParam().damage(original_);
  folder_->write(L"quarveldb_backup.mdb", backup);
  folder_->write(L"quarveldb.mdb", bad);
  start();
  HWND report = compact();
  ASSERT_NE(report, nullptr) << "no failure report";
  const MessageBoxView view = readMessageBox(report);
  EXPECT_NE(view.text.find(GetParam().number), std::wstring::npos) << view.text;
  EXPECT_NE(view.text.find(L"quarveldb.mdb"), std::wstring::npos) << "names the file";
  pressMessageBoxButton(report, L"OK");
  ASSERT_TRUE(run_->waitExit()) << "the program did not end after the report";
  EXPECT_EQ(folder_->names(), kFilesAfterCompaction);
  EXPECT_TRUE(folder_->read(L"quarveldb_backup.mdb") == backup) << "the earlier backup was replaced";
  EXPECT_TRUE(folder_->read(L"quarveldb.mdb") == bad) << "the database was changed";
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedDatabaseTest, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

// In a drive's root folder the program's folder ends in a backslash already;
// the three files still land in that root.
TEST_F(CompactionTest, ProgramInADriveRoot) {
  if (driverConfig().driveRoot.empty()) GTEST_SKIP() << "no drive root given (--drive-root=)";
  folder_ = std::make_unique<TestFolder>(driverConfig().driveRoot);
  install(L"jet4/delTestV2000.mdb");
  if (IsSkipped()) return;
  start();
  ASSERT_NO_FATAL_FAILURE(expectCompletion(compact()));
  expectCompacted(original_);
}

// A long run, on a generated used database large enough for the work to take a
// while under Wine. While the files are written the main window answers the
// window system and repaints when asked; a close request and a click on Compact
// made meanwhile are dropped: one run, one message, the window still open.
// PELLORIN_WINE_LONG_RUN_MB sets the database's size (default 48; the 1 GB run
// takes minutes and is left to people who ask for it).
int longRunMegabytes() {
  const char* asked = std::getenv("PELLORIN_WINE_LONG_RUN_MB");
  return asked && std::atoi(asked) > 0 ? std::atoi(asked) : 48;
}

// The database on the disk, as one the companion wrote long ago is: what the
// system still has to write of the generated file would otherwise be written during
// the click, and slow the click's own flushes down.
void flushToDisk(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot open the generated database";
  EXPECT_TRUE(FlushFileBuffers(file)) << "cannot flush the generated database";
  CloseHandle(file);
}

TEST_F(CompactionTest, WindowAnswersDuringALongRun) {
  if (driverConfig().jettool.empty()) GTEST_SKIP() << "the Windows jettool was not built";
  install(L"");
  if (IsSkipped()) return;
  const int megabytes = longRunMegabytes();
  ASSERT_EQ(runJettool(L"generate --size " + std::to_wstring(megabytes) + L" --deleted 40 \"" +
                           folder_->file(L"quarveldb.mdb") + L"\"",
                       60000 + 1000 * DWORD(megabytes)),
            0)
      << "jettool generate failed";
  flushToDisk(folder_->file(L"quarveldb.mdb"));
  start();
  HWND button = childWindow(main_, L"Button", L"Compact");
  ASSERT_NE(button, nullptr);
  const DWORD started = GetTickCount();
  pressButton(button);

  auto message = [&] { return run_->waitWindow(L"#32770", L"", 0); };
  int asked = 0, answered = 0;
  DWORD longest = 0;
  bool disturbed = false;
  HWND box = nullptr;
  while (!(box = message()) && run_->running() && GetTickCount() - started < 600000u + 2000u * DWORD(megabytes)) {
    ++asked;
    const DWORD sent = GetTickCount();
    InvalidateRect(main_, nullptr, TRUE);
    DWORD_PTR ignored = 0;
    const bool alive =
        SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &ignored) != 0;
    const bool painted = waitFor([&] { return !GetUpdateRect(main_, nullptr, FALSE); }, 1000);
    if (!alive || !painted || message()) continue;  // the message box's own loop does not count
    ++answered;
    longest = std::max(longest, GetTickCount() - sent);
    if (!disturbed) {
      pressCloseBox(main_);
      pressButton(button);
      disturbed = true;
    }
  }
  std::printf("long run on %d MB: %.1f s until the message; %d of %d repaint requests answered during it, "
              "the slowest in %lu ms\n",
              megabytes, (GetTickCount() - started) / 1000.0, answered, asked, static_cast<unsigned long>(longest));
  EXPECT_GT(answered, 0) << "the window never answered while the files were written";
  EXPECT_TRUE(disturbed);
  ASSERT_NO_FATAL_FAILURE(expectCompletion(box));
  EXPECT_EQ(run_->waitWindow(L"#32770", L"", 2000), nullptr) << "a second run followed";
  EXPECT_EQ(folder_->names(), kFilesAfterCompaction);
  EXPECT_EQ(runJettool(L"check \"" + folder_->file(L"quarveldb.mdb") + L"\"", 60000 + 1000 * DWORD(megabytes)), 0);
}

}  // namespace
