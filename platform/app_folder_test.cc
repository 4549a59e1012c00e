#include "platform/app_folder.h"

#include <gtest/gtest.h>

namespace pellorin {
namespace {

// Only a drive's root keeps its separator; the compaction's paths rely on that.
TEST(FolderOfExecutable, KeepsTheSeparatorOnlyAtADriveRoot) {
  const struct {
    const wchar_t* executable;
    const wchar_t* folder;
  } cases[] = {
      {L"C:\\QuarvelDB\\Pellorin.exe", L"C:\\QuarvelDB"},
      {L"C:\\Pellorin.exe", L"C:\\"},
      {L"Z:\\tmp\\Quarvel Daten\\Ärger\\Pellorin.exe", L"Z:\\tmp\\Quarvel Daten\\Ärger"},
      {L"\\\\server\\share\\Pellorin.exe", L"\\\\server\\share"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folderOfExecutable(c.executable), c.folder) << c.executable;
  }
}

}  // namespace
}  // namespace pellorin
