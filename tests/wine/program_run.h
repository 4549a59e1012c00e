// One run of a Windows program started by a test: the process, its top-level
// windows and its end. Every wait has a time limit so that a hung window fails
// the case instead of hanging the run; a program still running when the object
// goes away is terminated.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Polls `condition` every few milliseconds until it holds or `timeoutMs` passed.
bool waitFor(const std::function<bool()>& condition, DWORD timeoutMs);

class ProgramRun {
 public:
  // Starts `program` with no arguments. The working directory is the driver's own,
  // never the program's folder, so that a program reading files relative to the
  // working directory instead of its own folder fails the tests.
  explicit ProgramRun(const std::wstring& program);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The visible top-level windows of the process, in z-order.
  std::vector<HWND> windows() const;
  // Waits for a visible top-level window with this class ("#32770") or caption;
  // an empty argument matches any. Returns nullptr on timeout or when the
  // program has ended.
  HWND waitWindow(const std::wstring& className, const std::wstring& caption,
                  DWORD timeoutMs = 10000) const;
  // Waits for the window with caption "Vuruverez".
  HWND waitMainWindow() const;

  bool running() const;
  // Waits for the process to end; false on timeout.
  bool waitExit(DWORD timeoutMs = 10000) const;
  DWORD exitCode() const;

 private:
  PROCESS_INFORMATION process_{};
};
