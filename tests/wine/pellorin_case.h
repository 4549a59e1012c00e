// The common start of the driver's cases: a fresh folder holding a copy of the
// built Pellorin.exe and, when asked, a real database as "quarveldb.mdb"; the
// program started from there; its main window found. Cases skip with a message
// when the executable or the fixture is not available.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "program_run.h"
#include "test_folder.h"

class PellorinCase : public testing::Test {
 protected:
  // Copies the program into `folder_` and, unless `fixture` is empty, the fixture
  // as quarveldb.mdb; the original bytes stay in `original_`.
  void install(const std::wstring& fixture);
  // Starts the installed program and waits for its main window.
  void start();
  // install() then start(): the usual beginning.
  void startWith(const std::wstring& fixture);

  // Compact, then the message box that follows; nullptr if none came.
  HWND compact(DWORD timeoutMs = 60000);
  // Saves a screenshot of these windows as <screenshots>/<name>.bmp, if asked for.
  void screenshot(const std::wstring& name, const std::vector<HWND>& windows);

  std::unique_ptr<TestFolder> folder_;
  std::unique_ptr<ProgramRun> run_;
  HWND main_ = nullptr;
  std::string original_;
};

extern const wchar_t kCompletionText[];
