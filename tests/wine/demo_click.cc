// The hands of scripts/demo.sh on a display nobody watches: starts Pellorin.exe,
// clicks Compact with the mouse through the window system, prints the message
// that follows, saves screenshots of the window and of the message, presses OK
// and closes the program.
// Usage: demo_click.exe PELLORIN_EXE SCREENSHOT_FOLDER
#include <windows.h>

#include <cstdio>
#include <string>

#include "program_run.h"
#include "screenshot.h"
#include "window_probe.h"

namespace {

void print(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::printf("%s\n", utf8.c_str());
  std::fflush(stdout);
}

int fail(const std::wstring& why) {
  print(L"demo: " + why);
  return 1;
}

// Lets the windows paint before the screen is read.
void settle() { Sleep(500); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return fail(L"usage: demo_click.exe PELLORIN_EXE SCREENSHOT_FOLDER");
  const std::wstring shots = argv[2];
  ProgramRun run(argv[1]);
  HWND main = run.waitMainWindow();
  if (!main) return fail(L"the main window did not appear");
  HWND button = childWindow(main, L"Button", L"Compact");
  if (!button) return fail(L"the main window has no Compact button");
  settle();
  saveScreenshot(shots + L"\\window.bmp", {main});

  print(L"demo: clicking Compact");
  SetForegroundWindow(main);
  clickCentre(button, 1);
  HWND box = run.waitWindow(L"#32770", L"", 120000);
  if (!box) return fail(L"no message came after Compact");
  settle();
  saveScreenshot(shots + L"\\message.bmp", {main, box});
  const MessageBoxView view = readMessageBox(box);
  print(L"demo: message \"" + view.text + L"\" titled \"" + view.title + L"\"");

  pressMessageBoxButton(box, L"OK");
  if (!waitFor([&] { return !IsWindow(box); }, 5000)) return fail(L"OK did not close the message");
  if (run.running()) pressCloseBox(main);
  if (!run.waitExit()) return fail(L"the program did not end");
  return 0;
}
