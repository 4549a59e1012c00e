// Window-system probes for the Wine driver.
#include "window_probe.h"

#include <sstream>

#include "probe_protocol.h"
#include "program_run.h"

// Reads and drives the windows of another process from the test's side. Plain properties come
// straight from window calls, while menus and icon sizes go through askProbe, which hooks the
// target's thread, sends it a question and collects the answer in probeReply by way of a hidden
// reply window. waitIdle uses the same DLL and reply window, but waits for a posted answer.
// Message box clicks, menu choices and single keys are posted to a window, whereas clickCentre and
// typeKeys inject real input that goes wherever the pointer or the keyboard focus is.
std::wstring windowText(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
    return L"";
  }
  // WM_GETTEXT counts the terminating null in the buffer size but not in its result, hence one
  // extra character here and the resize to copied below. If the second message times out, copied
  // is still 0 and the text comes back empty.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return text;
}

std::wstring windowClass(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

LONG windowStyle(HWND window) { return GetWindowLongW(window, GWL_STYLE); }
LONG windowExStyle(HWND window) { return GetWindowLongW(window, GWL_EXSTYLE); }

SIZE clientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height.
  return {client.right, client.bottom};
}

RECT rectInParent(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  // Treats the rectangle as two points and moves both from screen to the parent's client
  // coordinates.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

POINT clientOriginOnScreen(HWND window) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return origin;
}

namespace {

// The vector's first element is the parent, put there by childWindows. EnumChildWindows also
// visits grandchildren, so comparing with it keeps the direct children only.
BOOL CALLBACK collectChild(HWND child, LPARAM context) {
  auto* children = reinterpret_cast<std::vector<HWND>*>(context);
  if (GetParent(child) == children->front()) children->push_back(child);
  return TRUE;
}

}  // namespace

std::vector<HWND> childWindows(HWND parent) {
  std::vector<HWND> children{parent};
  EnumChildWindows(parent, collectChild, reinterpret_cast<LPARAM>(&children));
  // Takes the parent out again, leaving just the children.
  children.erase(children.begin());
  return children;
}

HWND childWindow(HWND parent, const std::wstring& className, const std::wstring& text) {
  for (HWND child : childWindows(parent)) {
    // Window class names are not case-sensitive, but the text must match exactly.
    if (_wcsicmp(windowClass(child).c_str(), className.c_str()) == 0 && windowText(child) == text) {
      return child;
    }
  }
  return nullptr;
}

HWND focusedWindow(HWND window) {
  // GetFocus would see only the calling thread's focus; this asks about the target's thread. On
  // failure the zeroed structure yields a null window.
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus;
}

HWND waitFocus(HWND window, HWND expected) {
  waitFor([&] { return focusedWindow(window) == expected; }, 10000);  // ends once it holds
  // Read again whether or not the wait succeeded, so a failed comparison shows the window that
  // really has the focus.
  return focusedWindow(window);
}

bool operator==(const MenuEntry& a, const MenuEntry& b) {
  return a.depth == b.depth && a.caption == b.caption && a.id == b.id;
}

void PrintTo(const MenuEntry& entry, std::ostream* out) {
  std::string caption(entry.caption.begin(), entry.caption.end());
  *out << "{" << entry.depth << ", \"" << caption << "\", " << entry.id << "}";
}

namespace {

// The last answer from the hook, written by replyWindowProc and cleared by askProbe before each
// question.
std::wstring probeReply;

LRESULT CALLBACK replyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The sender's buffer is valid only during this message, so the text is copied. Its size is in
    // bytes: 24 bytes are 12 characters.
    probeReply.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Created on first use and kept. A window belongs to the thread that creates it, so later
// questions and waits must run on that same thread to receive its messages.
HWND replyWindow() {
  static HWND window = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = replyWindowProc;
    windowClass.lpszClassName = L"PellorinProbeReply";
    RegisterClassW(&windowClass);
    return CreateWindowW(L"PellorinProbeReply", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         nullptr, nullptr);
  }();
  return window;
}

// Loads the DLL once from the directory of the running executable, so it has to lie beside it. A
// failed load is remembered as null and not tried again.
HMODULE probeModule() {
  static HMODULE module = [] {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll = path;
    dll.replace(dll.find_last_of(L'\\') + 1, std::wstring::npos, L"probe_hook.dll");
    return LoadLibraryW(dll.c_str());
  }();
  return module;
}

// Installs one of the probe DLL's hooks on the thread of `window`, or nullptr.
HHOOK installHook(int kind, const char* exportName, HWND window) {
  // FARPROC is cast through void* to the hook's real type.
  auto hook = reinterpret_cast<HOOKPROC>(
      reinterpret_cast<void*>(GetProcAddress(probeModule(), exportName)));
  if (!hook) return nullptr;
  // Naming a thread of another process makes Windows load the DLL into that process.
  return SetWindowsHookExW(kind, hook, probeModule(), GetWindowThreadProcessId(window, nullptr));
}

// Asks the hook, installed for the time of one message in the window's thread;
// its answer, or an empty string.
std::wstring askProbe(HWND window, long question) {
  HHOOK installed = installHook(WH_CALLWNDPROC, kProbeHookExport, window);
  if (!installed) return L"";
  probeReply.clear();
  DWORD_PTR ignored = 0;
  // While this call waits, the thread still handles messages sent to it. The hook's WM_COPYDATA
  // therefore reaches replyWindowProc and fills probeReply before the call returns.
  SendMessageTimeoutW(window, RegisterWindowMessageW(kProbeMessage),
                      reinterpret_cast<WPARAM>(replyWindow()), question, SMTO_ABORTIFHUNG, 5000,
                      &ignored);
  UnhookWindowsHookEx(installed);
  return probeReply;
}

std::vector<MenuEntry> parseMenuLines(const std::wstring& text) {
  std::vector<MenuEntry> entries;
  std::wistringstream lines(text);
  std::wstring line;
  while (std::getline(lines, line)) {
    const size_t first = line.find(L'\t');
    // Only the first two tabs separate fields, so a caption may hold its own:
    // "1<TAB>57<TAB>Save<TAB>Ctrl+S" gives depth 1, id 57 and the caption "Save<TAB>Ctrl+S". Lines
    // with fewer than two tabs are skipped.
    const size_t second = line.find(L'\t', first + 1);
    if (second == std::wstring::npos) continue;
    entries.push_back({std::stoi(line.substr(0, first)),
                       line.substr(second + 1),
                       static_cast<UINT>(std::stoul(line.substr(first + 1, second - first - 1)))});
  }
  return entries;
}

}  // namespace

bool waitIdle(HWND window) {
  HHOOK installed = installHook(WH_GETMESSAGE, kIdleHookExport, window);
  if (!installed) return false;
  // The hook must already be in place, since it answers when the target's loop removes this
  // message from the queue.
  PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), RegisterWindowMessageW(kIdleMessage),
                     reinterpret_cast<WPARAM>(replyWindow()), 0);
  MSG reply;
  const bool idle = waitFor(
      [&] { return PeekMessageW(&reply, replyWindow(), kIdleReply, kIdleReply, PM_REMOVE) != 0; },
      10000);
  UnhookWindowsHookEx(installed);
  return idle;
}

std::vector<MenuEntry> readMenu(HWND window) { return parseMenuLines(askProbe(window, kProbeMenu)); }

IconSizes windowIcons(HWND window) {
  IconSizes sizes{{0, 0}, {0, 0}};
  std::wistringstream lines(askProbe(window, kProbeIcons));
  wchar_t by = 0;
  // For "32x32" and "16x16", by swallows each "x" and the line break is skipped as white space. An
  // empty answer leaves the sizes at zero.
  lines >> sizes.big.cx >> by >> sizes.big.cy >> sizes.small.cx >> by >> sizes.small.cy;
  return sizes;
}

UINT menuItemId(HWND window, const std::wstring& title, const std::wstring& item) {
  bool underTitle = false;
  for (const MenuEntry& entry : readMenu(window)) {
    // The entries are in menu order, each title followed by its items, so a title's items last
    // until the next entry of depth 0. A result of 0 means not found.
    if (entry.depth == 0) underTitle = entry.caption == title;
    if (underTitle && entry.depth == 1 && entry.caption == item) return entry.id;
  }
  return 0;
}

MessageBoxView readMessageBox(HWND box) {
  MessageBoxView view{windowText(box), L"", {}, false};
  for (HWND child : childWindows(box)) {
    if (!IsWindowVisible(child)) continue;
    const std::wstring kind = windowClass(child);
    if (_wcsicmp(kind.c_str(), L"Button") == 0) {
      view.buttons.push_back(windowText(child));
    } else if (_wcsicmp(kind.c_str(), L"Static") == 0) {
      if ((windowStyle(child) & SS_TYPEMASK) == SS_ICON) {
        // A box without an icon may keep an empty icon control.
        DWORD_PTR icon = 0;
        SendMessageTimeoutW(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon);
        view.hasIcon = view.hasIcon || icon != 0;
      } else if (!windowText(child).empty()) {
        // If several static controls have text, the last one listed wins.
        view.text = windowText(child);
      }
    }
  }
  return view;
}

void pressMessageBoxButton(HWND box, const std::wstring& caption) {
  for (HWND child : childWindows(box)) {
    std::wstring text = windowText(child);
    // Also accepts a caption whose first letter is its access key, such as "&OK" for "OK".
    if (text == caption || text == L"&" + caption) pressButton(child);
  }
}

// Posted so that the caller does not wait for the click's handler, which may open another modal
// box.
void pressButton(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void chooseMenuItem(HWND window, UINT id) { PostMessageW(window, WM_COMMAND, id, 0); }

void pressCloseBox(HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

void clickCentre(HWND window, int clicks) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // Absolute mouse positions run from 0 to 65535 across the primary screen: x 400 on a screen 800
  // wide becomes 32768.
  const LONG x = (rect.left + rect.right) / 2 * 65536 / GetSystemMetrics(SM_CXSCREEN);
  const LONG y = (rect.top + rect.bottom) / 2 * 65536 / GetSystemMetrics(SM_CYSCREEN);
  std::vector<INPUT> inputs;
  auto add = [&](DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    inputs.push_back(input);
  };
  for (int i = 0; i < clicks; ++i) {
    add(MOUSEEVENTF_LEFTDOWN);
    add(MOUSEEVENTF_LEFTUP);
  }
  // One call for the whole series keeps other input from slipping in between the clicks.
  SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

void postKey(HWND window, UINT virtualKey) {
  const LPARAM scan = LPARAM(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(window, WM_KEYDOWN, virtualKey, scan | 1);
  // The low word is the repeat count and the scan code starts at bit 16; the two top bits mark a
  // key that was down and is now released. Enter, with scan code 0x1C, gives 0x001C0001 down and
  // 0xC01C0001 up.
  PostMessageW(window, WM_KEYUP, virtualKey, scan | 1 | (LPARAM(3) << 30));
}

void typeKeys(const std::vector<UINT>& chord) {
  std::vector<INPUT> inputs;
  auto add = [&](UINT key, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = WORD(key);
    input.ki.wScan = WORD(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  for (UINT key : chord) add(key, 0);
  // Releases in reverse order, so Alt and F4 become Alt down, F4 down, F4 up, Alt up and the
  // modifier covers the whole keystroke.
  for (auto key = chord.rbegin(); key != chord.rend(); ++key) add(*key, KEYEVENTF_KEYUP);
  SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Posts the character itself, with a repeat count of 1 and no key messages around it.
void postChar(HWND window, wchar_t character) { PostMessageW(window, WM_CHAR, character, 1); }

COLORREF screenPixel(POINT point) {
  HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, point.x, point.y);
  ReleaseDC(nullptr, screen);
  return colour;
}
