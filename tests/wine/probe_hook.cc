// Loaded into Pellorin's process by the Wine driver (SetWindowsHookEx on its
// user-interface thread), because Wine does not let one process read another's
// menus and window icons. On the driver's registered message it describes, in
// text sent back with WM_COPYDATA to the window named in wParam:
//   lParam kProbeMenu:  the window's menu bar, one line per title or item as
//                       "depth<TAB>id<TAB>caption";
//   lParam kProbeIcons: the sizes of its big and small icons, "WxH" a line
//                       ("0x0" for none).
// Its second hook tells the driver when the program's loop has taken the idle
// message, that is when every procedure started before it has ended.
#include <windows.h>

#include <string>

#include "probe_protocol.h"

namespace {

void describeMenu(HMENU menu, int depth, std::wstring& out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t caption[256] = L"";
    GetMenuStringW(menu, i, caption, 256, MF_BYPOSITION);
    HMENU submenu = GetSubMenu(menu, i);
    const UINT id = submenu ? 0 : GetMenuItemID(menu, i);
    out += std::to_wstring(depth) + L"\t" + std::to_wstring(id) + L"\t" + caption + L"\n";
    if (submenu) describeMenu(submenu, depth + 1, out);
  }
}

std::wstring iconSize(HICON icon) {
  ICONINFO info{};
  BITMAP bitmap{};
  if (!icon || !GetIconInfo(icon, &info)) return L"0x0\n";
  GetObjectW(info.hbmMask, sizeof bitmap, &bitmap);
  // Without a colour bitmap the mask holds the image and the mask stacked.
  const LONG height = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
  DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  return std::to_wstring(bitmap.bmWidth) + L"x" + std::to_wstring(height) + L"\n";
}

std::wstring describeIcons(HWND window) {
  return iconSize(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0))) +
         iconSize(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)));
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK probeHook(int code, WPARAM wParam,
                                                             LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call->message == RegisterWindowMessageW(kProbeMessage)) {
    std::wstring text;
    if (call->lParam == kProbeMenu) describeMenu(GetMenu(call->hwnd), 0, text);
    if (call->lParam == kProbeIcons) text = describeIcons(call->hwnd);
    COPYDATASTRUCT data{0, DWORD(text.size() * sizeof(wchar_t)), text.data()};
    SendMessageW(reinterpret_cast<HWND>(call->wParam), WM_COPYDATA,
                 reinterpret_cast<WPARAM>(call->hwnd), reinterpret_cast<LPARAM>(&data));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK idleHook(int code, WPARAM removed, LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && removed == PM_REMOVE &&
      message->message == RegisterWindowMessageW(kIdleMessage)) {
    PostMessageW(reinterpret_cast<HWND>(message->wParam), kIdleReply, 0, 0);
  }
  return CallNextHookEx(nullptr, code, removed, lParam);
}
