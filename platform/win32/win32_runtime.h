// The runtime services on Windows, and the program's one message loop. Owns the
// loaded windows (one per loaded form), a hidden application window that owns the
// windows kept off the taskbar, and the top-level failure report: a failure that
// leaves an event procedure is shown with its number and description, and the
// program ends with that number as its exit code.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "platform/runtime.h"
#include "platform/win32/form_window.h"
#include "platform/win32/window_resources.h"

namespace pellorin {

class Win32Runtime : public Runtime, private FormWindowHost {
 public:
  Win32Runtime(HINSTANCE instance, std::wstring title, int iconId);

  // Loads and shows `startup`, then runs the message loop until no window is
  // loaded. Returns the exit code.
  int run(Form& startup);

  std::wstring appFolder() override;
  std::wstring appTitle() override;
  void show(Form& form) override;
  void unload(Form& form) override;
  void msgBox(const std::wstring& prompt) override;
  void copyFile(const std::wstring& source, const std::wstring& destination) override;
  void deleteFile(const std::wstring& path) override;
  void keepWindowsAlive() override;

 private:
  void click(Form& form, const std::wstring& control) override;
  void closeBox(Form& form) override;
  bool working() const override { return working_; }
  [[noreturn]] void escaped(std::exception_ptr failure) override;

  HWND dialogFor(HWND window) const;

  std::wstring title_;
  WindowResources resources_;
  HWND applicationWindow_ = nullptr;
  std::map<Form*, std::unique_ptr<Win32FormWindow>> loaded_;
  bool inProcedure_ = false;
  bool working_ = false;     // in a procedure and not showing a message
  DWORD lastKeptAlive_ = 0;  // GetTickCount of the last keepWindowsAlive that looked
};

}  // namespace pellorin
