// Shared start of the driver's cases.
#include "pellorin_case.h"

#include "driver_config.h"
#include "screenshot.h"
#include "window_probe.h"

// Sets up a test folder with the program and, if asked, a database, then runs the program and
// presses Compact. The order is install, start, compact: start runs the copy in folder_, and
// compact needs main_.
const wchar_t kCompletionText[] = L"Quarvel Database has been compacted.";

void PellorinCase::install(const std::wstring& fixture) {
  if (driverConfig().program.empty()) GTEST_SKIP() << "Pellorin.exe was not built";
  std::wstring source;
  if (!fixture.empty()) {
    source = fixturePath(fixture);
    if (source.empty()) GTEST_SKIP() << "fixture not available: " << fixture;
  }
  if (!folder_) folder_ = std::make_unique<TestFolder>();
  folder_->copyIn(driverConfig().program, L"Pellorin.exe");
  if (!source.empty()) {
    folder_->copyIn(source, L"quarveldb.mdb");
    // Kept so that a case can compare files with it after the run; an empty fixture leaves
    // original_ untouched.
    original_ = folder_->read(L"quarveldb.mdb");
  }
}

void PellorinCase::start() {
  run_ = std::make_unique<ProgramRun>(folder_->file(L"Pellorin.exe"));
  main_ = run_->waitMainWindow();
  ASSERT_NE(main_, nullptr) << "the main window did not appear";
}

void PellorinCase::startWith(const std::wstring& fixture) {
  install(fixture);
  // GTEST_SKIP returns from install alone, so without this check start would run with folder_
  // possibly null.
  if (IsSkipped()) return;
  start();
}

HWND PellorinCase::compact(DWORD timeoutMs) {
  pressButton(childWindow(main_, L"Button", L"Compact"));
  // #32770 is the system's dialog class, so a failure report is returned just like the completion
  // message.
  return run_->waitWindow(L"#32770", L"", timeoutMs);
}

void PellorinCase::screenshot(const std::wstring& name, const std::vector<HWND>& windows) {
  if (driverConfig().screenshots.empty()) return;
  // Let the windows finish painting before the screen is read.
  for (HWND window : windows) {
    DWORD_PTR ignored;
    // WM_NULL does nothing itself; its return shows the window's thread is handling messages, and
    // a hung one costs at most about 2 seconds.
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
  }
  Sleep(300);
  EXPECT_TRUE(saveScreenshot(driverConfig().screenshots + L"\\" + name + L".bmp", windows));
}
