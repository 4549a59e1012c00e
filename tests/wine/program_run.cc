// Program runs for the Wine driver.
#include "program_run.h"

#include <stdexcept>

#include "window_probe.h"

// Launches a process and observes it through the handles kept in process_, which the constructor
// fills and the destructor closes. Window searches take a new snapshot with EnumWindows on each
// poll, and waitFor drives that polling, so a window that appears late is still found. The process
// handle becomes signalled when the program ends, which is how running and waitExit learn its
// state.
bool waitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
    // reading of 0x10 give 32 ms.
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(20);
  }
}

ProgramRun::ProgramRun(const std::wstring& program) {
  // CreateProcessW needs a writable command line; the quotes keep a path with spaces in one
  // argument.
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process_)) {
    throw std::runtime_error("cannot start the program");
  }
  WaitForInputIdle(process_.hProcess, 10000);
}

ProgramRun::~ProgramRun() {
  if (running()) {
    TerminateProcess(process_.hProcess, 1);
    // Termination is asynchronous, and until it completes the process can still hold its files
    // open.
    WaitForSingleObject(process_.hProcess, 10000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

namespace {

struct WindowSearch {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> ProgramRun::windows() const {
  WindowSearch search{process_.dwProcessId, {}};
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND ProgramRun::waitWindow(const std::wstring& className, const std::wstring& caption,
                            DWORD timeoutMs) const {
  HWND match = nullptr;
  waitFor(
      [&] {
        // Ends the polling early, leaving match null.
        if (!running()) return true;
        for (HWND window : windows()) {
          if ((className.empty() || windowClass(window) == className) &&
              (caption.empty() || windowText(window) == caption)) {
            match = window;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return match;
}

HWND ProgramRun::waitMainWindow() const { return waitWindow(L"", L"Vuruverez"); }

bool ProgramRun::running() const {
  return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool ProgramRun::waitExit(DWORD timeoutMs) const {
  return WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

DWORD ProgramRun::exitCode() const {
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}
