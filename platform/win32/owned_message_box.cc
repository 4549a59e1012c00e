#include "platform/win32/owned_message_box.h"

#include <vector>

namespace {

struct Disabling {
  HWND owner;
  std::vector<HWND> disabled;
};

BOOL CALLBACK disableOther(HWND window, LPARAM state) {
  auto& d = *reinterpret_cast<Disabling*>(state);
  if (window != d.owner && IsWindowVisible(window) && IsWindowEnabled(window)) {
    EnableWindow(window, FALSE);
    d.disabled.push_back(window);
  }
  return TRUE;
}

}  // namespace

void showOwnedMessageBox(const std::wstring& text, const std::wstring& title, UINT type) {
  Disabling d{GetActiveWindow(), {}};
  const HWND focus = GetFocus();
  if (!d.owner) {
    // No window of ours is active: the box disables all of them itself.
    MessageBoxW(nullptr, text.c_str(), title.c_str(), type | MB_TASKMODAL);
    return;
  }
  EnumThreadWindows(GetCurrentThreadId(), disableOther, reinterpret_cast<LPARAM>(&d));
  MessageBoxW(d.owner, text.c_str(), title.c_str(), type | MB_APPLMODAL);
  // The owner is enabled and active again; the others follow without taking the
  // activation from it.
  for (HWND window : d.disabled) EnableWindow(window, TRUE);
  // The system hands the activation back to the owner when its box closes, but not
  // always before the next input arrives (Wine's may not at all): take it, with the
  // focus where it was, so the keyboard reaches the form at once.
  SetForegroundWindow(d.owner);
  SetActiveWindow(d.owner);
  if (focus && IsWindow(focus) && IsChild(d.owner, focus)) SetFocus(focus);
}
