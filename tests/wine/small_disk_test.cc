// A disk that runs out of room for real: the program in a folder on a small file
// system of its own, filled so that one step of the run does not fit. The report
// says the disk is full and names the file; the database and the backup are as
// the steps promise, no partial file is left, and once room is made the next run
// completes.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver_config.h"
#include "pellorin_case.h"
#include "window_probe.h"

namespace {

constexpr uint64_t kCompactedBytes = 245760;  // the compacted copy of the database below
constexpr uint64_t kSlack = 64 * 1024;        // room left over, less than any step needs
const wchar_t kFixture[] = L"jet4/testV2003.mdb";

struct TooSmall {
  const char* name;
  uint64_t databaseCopies;  // the room left once installed, in copies of the database
  uint64_t extra;           // plus this many bytes
  const wchar_t* number;
  std::vector<const wchar_t*> saying;
  std::vector<std::wstring> filesAfter;  // besides Pellorin.exe and the filler, sorted
};

const TooSmall kTooSmall[] = {
    {"BackupDoesNotFit", 0, kSlack, L"'61'", {L"Disk full", L"quarveldb_backup.mdb"}, {L"quarveldb.mdb"}},
    {"CompactedCopyDoesNotFit", 1, kSlack, L"'3026'", {L"is full", L"quarveldb_temp.mdb"},
     {L"quarveldb.mdb", L"quarveldb_backup.mdb"}},
    {"CopyBackDoesNotFit", 1, kCompactedBytes + kSlack, L"'61'",
     {L"Disk full", L"quarveldb.mdb", L"compacted copy is in"},
     {L"quarveldb.mdb", L"quarveldb_backup.mdb", L"quarveldb_temp.mdb"}},
};

class SmallDiskTest : public PellorinCase, public testing::WithParamInterface<TooSmall> {
 protected:
  // Fills the disk so that `room` bytes stay free.
  void leaveRoom(uint64_t room) {
    ULARGE_INTEGER available{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(folder_->path().c_str(), &available, nullptr, nullptr));
    ASSERT_GT(available.QuadPart, room) << "the small disk is too small for this case";
    folder_->write(L"filler", std::string(size_t(available.QuadPart - room), 'f'));
  }
};

TEST_P(SmallDiskTest, ReportsTheFullDiskAndLosesNothing) {
  const TooSmall& c = GetParam();
  if (driverConfig().smallDisk.empty())
    GTEST_SKIP() << "no small file system: mounting one was refused here (it needs root)";
  folder_ = std::make_unique<TestFolder>(driverConfig().smallDisk);
  install(kFixture);
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(leaveRoom(c.databaseCopies * original_.size() + c.extra));
  start();
  HWND report = compact();
  ASSERT_NE(report, nullptr) << "no failure report";
  screenshot(std::wstring(L"disk-full-") + std::wstring(c.name, c.name + strlen(c.name)), {report});
  const MessageBoxView view = readMessageBox(report);
  EXPECT_NE(view.text.find(c.number), std::wstring::npos) << view.text;
  for (const wchar_t* words : c.saying) EXPECT_NE(view.text.find(words), std::wstring::npos) << view.text;
  pressMessageBoxButton(report, L"OK");
  ASSERT_TRUE(run_->waitExit()) << "the program did not end after the report";

  std::vector<std::wstring> expected = c.filesAfter;
  expected.push_back(L"Pellorin.exe");
  expected.push_back(L"filler");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_->names(), expected) << "a partial file was left, or a file went missing";
  EXPECT_TRUE(folder_->read(L"quarveldb.mdb") == original_) << "the database changed";
  if (std::count(expected.begin(), expected.end(), L"quarveldb_backup.mdb")) {
    EXPECT_TRUE(folder_->read(L"quarveldb_backup.mdb") == original_) << "the backup is not the database";
  }
  if (std::count(expected.begin(), expected.end(), L"quarveldb_temp.mdb")) {
    EXPECT_EQ(folder_->read(L"quarveldb_temp.mdb").size(), kCompactedBytes) << "not the whole compacted copy";
  }

  // With room made, the next run completes.
  ASSERT_TRUE(DeleteFileW(folder_->file(L"filler").c_str()));
  start();
  HWND box = compact();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(readMessageBox(box).text, kCompletionText);
  pressMessageBoxButton(box, L"OK");
  EXPECT_EQ(folder_->read(L"quarveldb.mdb").size(), kCompactedBytes);
}

INSTANTIATE_TEST_SUITE_P(SmallDisk, SmallDiskTest, testing::ValuesIn(kTooSmall),
                         [](const testing::TestParamInfo<TooSmall>& info) { return info.param.name; });

}  // namespace
