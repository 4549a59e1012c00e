// The Win32 window of one loaded form: built from the form's design (frame, menu
// bar, controls in tab order, sizes converted from twips), it turns window messages
// into the form's events and keeps the dialog-style keyboard behaviour (focus kept
// across activation, Enter on the focused button) that a plain window lacks.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "platform/form.h"
#include "platform/win32/window_resources.h"

namespace pellorin {

// Where a window sends what the user did. Implemented by the runtime, which owns
// the windows and may destroy this one while it handles the call.
class FormWindowHost {
 public:
  virtual void click(Form& form, const std::wstring& control) = 0;
  virtual void closeBox(Form& form) = 0;
  // True while a procedure works: the window shows the wait cursor.
  virtual bool working() const = 0;
  // A C++ exception stopped at the window procedure; does not return.
  virtual void escaped(std::exception_ptr failure) = 0;

 protected:
  ~FormWindowHost() = default;
};

class Win32FormWindow : public FormWindow {
 public:
  // Creates the window hidden; `owner` is null for a window of its own in the
  // taskbar.
  Win32FormWindow(FormWindowHost& host, Form& form, const WindowResources& resources,
                  HWND owner);
  ~Win32FormWindow() override;
  Win32FormWindow(const Win32FormWindow&) = delete;
  Win32FormWindow& operator=(const Win32FormWindow&) = delete;

  HWND handle() const { return window_; }

  void setText(const std::wstring& control, const std::wstring& text) override;

  // Shows the window for the first time, the first control in tab order focused.
  void showFirst();
  void bringToFront();

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  LRESULT onCommand(WPARAM w, LPARAM l);
  LRESULT onActivate(WPARAM w);
  LRESULT onControlColor(UINT message, HDC dc, HWND control);
  LRESULT defaultButtonId();
  void createControls();
  HWND firstTabStop() const;

  FormWindowHost& host_;
  Form& form_;
  const WindowResources& resources_;
  HWND window_ = nullptr;
  HWND savedFocus_ = nullptr;
  std::map<int, std::wstring> clickable_;        // command id -> control or menu item name
  std::map<std::wstring, HWND> controls_;
  std::map<HWND, const ControlDesign*> designs_;
};

}  // namespace pellorin
