// Files that are not what the procedure expects where it expects them: a folder
// or a read-only file in place of the database, its backup or its temporary
// copy, an empty database, a database another program holds. Each ends the run
// with a failure report that gives its number and names the file and what was
// found there; the database is never lost and the backup holds it as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver_config.h"
#include "pellorin_case.h"
#include "window_probe.h"

namespace {

enum class Put { kNothing, kFolder, kReadOnlyFile };

struct OddFile {
  const char* name;
  std::wstring file;  // what is put in place of this file of the folder
  Put put;
  const wchar_t* number;                 // as the report shows it
  std::vector<const wchar_t*> saying;    // words the report must hold
  std::vector<std::wstring> filesAfter;  // besides Pellorin.exe, sorted
};

const std::wstring kDatabase = L"quarveldb.mdb", kBackup = L"quarveldb_backup.mdb", kTemp = L"quarveldb_temp.mdb";

const OddFile kOddFiles[] = {
    {"FolderAsDatabase", kDatabase, Put::kFolder, L"'75'", {L"quarveldb.mdb", L"is a folder"}, {}},
    {"FolderAsBackup", kBackup, Put::kFolder, L"'75'", {L"quarveldb_backup.mdb", L"is a folder"}, {kDatabase}},
    {"FolderAsTemporary", kTemp, Put::kFolder, L"'75'", {L"quarveldb_temp.mdb", L"is a folder"},
     {kDatabase, kBackup}},
    {"ReadOnlyDatabase", kDatabase, Put::kReadOnlyFile, L"'70'",
     {L"quarveldb.mdb", L"read-only", L"compacted copy is in", L"quarveldb_temp.mdb"}, {kDatabase, kBackup, kTemp}},
    {"ReadOnlyBackup", kBackup, Put::kReadOnlyFile, L"'70'", {L"quarveldb_backup.mdb", L"read-only"},
     {kDatabase, kBackup}},
    {"ReadOnlyTemporary", kTemp, Put::kReadOnlyFile, L"'70'", {L"quarveldb_temp.mdb", L"read-only"},
     {kDatabase, kBackup, kTemp}},
    // The engine's refusal comes before the backup is made: no backup replaces another.
    {"EmptyDatabase", kDatabase, Put::kNothing, L"'3343'", {L"quarveldb.mdb", L"empty (0 bytes)"}, {kDatabase}},
};

class OddFileTest : public PellorinCase, public testing::WithParamInterface<OddFile> {};

// After the report: the database as it was, the backup (when made) the database
// as it was, a file the user put there as it was, a temporary file the complete
// compacted copy, and no partial file anywhere.
TEST_P(OddFileTest, IsNamedInANumberedReportAndNothingIsLost) {
  const OddFile& c = GetParam();
  const bool oddDatabase = c.file == kDatabase;
  install(oddDatabase && c.put == Put::kFolder ? L"" : L"jet4/delTestV2000.mdb");
  if (IsSkipped()) return;
  const std::wstring odd = folder_->file(c.file);
  const std::string usersBytes = "a file the user keeps here";
  if (c.put == Put::kNothing) {
    folder_->write(kDatabase, "");
    original_.clear();
  } else if (c.put == Put::kFolder) {
    ASSERT_TRUE(CreateDirectoryW(odd.c_str(), nullptr));
  } else {
    if (!oddDatabase) folder_->write(c.file, usersBytes);
    ASSERT_TRUE(SetFileAttributesW(odd.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  start();
  HWND report = compact();
  ASSERT_NE(report, nullptr) << "no failure report";
  const MessageBoxView view = readMessageBox(report);
  EXPECT_NE(view.text.find(c.number), std::wstring::npos) << view.text;
  for (const wchar_t* words : c.saying) EXPECT_NE(view.text.find(words), std::wstring::npos) << view.text;
  pressMessageBoxButton(report, L"OK");
  ASSERT_TRUE(run_->waitExit()) << "the program did not end after the report";

  std::vector<std::wstring> expected = c.filesAfter;
  expected.push_back(L"Pellorin.exe");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_->names(), expected) << "a partial file was left, or a file went missing";
  for (const std::wstring& name : c.filesAfter) {
    const std::string bytes = folder_->read(name);
    if (name == c.file && !oddDatabase) {
      EXPECT_TRUE(bytes == usersBytes) << "the user's file changed";
    } else if (name == kDatabase || name == kBackup) {
      EXPECT_TRUE(bytes == original_) << "not the database as it was: " << testing::PrintToString(name);
    } else if (name == kTemp) {
      EXPECT_FALSE(bytes.empty() || bytes == original_) << "not a compacted copy";
    }
  }
  if (c.put == Put::kReadOnlyFile) SetFileAttributesW(odd.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (c.put == Put::kFolder) {
    EXPECT_TRUE(RemoveDirectoryW(odd.c_str())) << "the folder was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(OddFiles, OddFileTest, testing::ValuesIn(kOddFiles),
                         [](const testing::TestParamInfo<OddFile>& info) { return info.param.name; });

// A database open in another program, the way Jet holds it: its lock file open
// for reading and writing, shared, listing who opened it. The engine refuses and
// the report names the user and the machine the lock file records; the refusal
// comes before the backup is made.
TEST_F(PellorinCase, DatabaseHeldByAnotherProgramNamesWhoHoldsIt) {
  install(L"jet4/delTestV2000.mdb");
  if (IsSkipped()) return;
  std::string records(64, '\0');
  records.replace(0, 10, "QUARVEL-PC");
  records.replace(32, 5, "Admin");
  folder_->write(L"quarveldb.ldb", records);
  HANDLE lock = CreateFileW(folder_->file(L"quarveldb.ldb").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  start();
  HWND report = compact();
  ASSERT_NE(report, nullptr) << "no failure report";
  const MessageBoxView view = readMessageBox(report);
  EXPECT_NE(view.text.find(L"'3356'"), std::wstring::npos) << view.text;
  EXPECT_NE(view.text.find(L"user \"Admin\" on \"QUARVEL-PC\""), std::wstring::npos) << view.text;
  pressMessageBoxButton(report, L"OK");
  ASSERT_TRUE(run_->waitExit()) << "the program did not end after the report";
  CloseHandle(lock);
  EXPECT_TRUE(folder_->read(L"quarveldb.mdb") == original_);
  EXPECT_EQ(folder_->names(), (std::vector<std::wstring>{L"Pellorin.exe", L"quarveldb.ldb", L"quarveldb.mdb"}));
}

}  // namespace
