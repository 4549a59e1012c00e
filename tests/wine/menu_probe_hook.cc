// Loaded into Pellorin's process by the Wine driver (SetWindowsHookEx on its
// user-interface thread), because Wine does not let one process read another's
// menus. On the driver's registered message it describes the window's menu bar,
// one line per title or item as "depth<TAB>id<TAB>caption", and sends the text
// back with WM_COPYDATA to the window named in wParam.
#include <windows.h>

#include <string>

namespace {

void describe(HMENU menu, int depth, std::wstring& out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t caption[256] = L"";
    GetMenuStringW(menu, i, caption, 256, MF_BYPOSITION);
    HMENU submenu = GetSubMenu(menu, i);
    const UINT id = submenu ? 0 : GetMenuItemID(menu, i);
    out += std::to_wstring(depth) + L"\t" + std::to_wstring(id) + L"\t" + caption + L"\n";
    if (submenu) describe(submenu, depth + 1, out);
  }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK menuProbeHook(int code, WPARAM wParam,
                                                                 LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call->message == RegisterWindowMessageW(L"PellorinMenuProbe")) {
    std::wstring text;
    describe(GetMenu(call->hwnd), 0, text);
    COPYDATASTRUCT data{0, DWORD(text.size() * sizeof(wchar_t)), text.data()};
    SendMessageW(reinterpret_cast<HWND>(call->wParam), WM_COPYDATA,
                 reinterpret_cast<WPARAM>(call->hwnd), reinterpret_cast<LPARAM>(&data));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
