#include "platform/win32/win32_runtime.h"

#include <commctrl.h>

#include <vector>

#include "platform/app_folder.h"
#include "platform/win32/failure_report.h"
#include "platform/win32/file_services.h"
#include "platform/win32/owned_message_box.h"

namespace pellorin {
namespace {

constexpr wchar_t kApplicationClass[] = L"PellorinApplication";

// Owner of the windows kept off the taskbar (an owned window gets no taskbar
// button); never shown, never loaded, so it does not count for the lifetime rule.
HWND createApplicationWindow(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = kApplicationClass;
  RegisterClassExW(&wc);
  return CreateWindowExW(0, kApplicationClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         instance, nullptr);
}

// Input made while a procedure was busy was meant for a window that could not
// answer; played back afterwards it would start the procedure again. Clicks posted
// as commands count as input too.
constexpr UINT kInputRanges[][2] = {{WM_KEYFIRST, WM_KEYLAST},
                                    {WM_MOUSEFIRST, WM_MOUSELAST},
                                    {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK},
                                    {WM_COMMAND, WM_COMMAND},
                                    {BM_CLICK, BM_CLICK}};

// How often long work lets the windows answer: well within what people notice and
// what the window system waits before it calls a window not responding.
constexpr DWORD kKeepAliveIntervalMs = 50;

bool isInput(UINT message) {
  for (const auto& range : kInputRanges)
    if (message >= range[0] && message <= range[1]) return true;
  return false;
}

// PeekMessage hands out WM_QUIT whatever the filter, so a quit found on the way is
// posted again.
void dropQueuedInput() {
  for (const auto& range : kInputRanges) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, range[0], range[1], PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
    }
  }
}

}  // namespace

Win32Runtime::Win32Runtime(HINSTANCE instance, std::wstring title, int iconId)
    : title_(std::move(title)),
      resources_(loadWindowResources(instance, iconId)),
      applicationWindow_(createApplicationWindow(instance)) {
  // Loads the common controls the manifest asks for, which draw the buttons.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

int Win32Runtime::run(Form& startup) {
  try {
    show(startup);
  } catch (...) {
    escaped(std::current_exception());
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    HWND dialog = dialogFor(msg.hwnd);
    if (dialog && IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// The loaded form window that `window` belongs to, if any: the dialog manager
// gives it Tab, Enter and the access keys.
HWND Win32Runtime::dialogFor(HWND window) const {
  if (!window) return nullptr;
  HWND root = GetAncestor(window, GA_ROOT);
  for (const auto& entry : loaded_) {
    if (entry.second->handle() == root) return root;
  }
  return nullptr;
}

std::wstring Win32Runtime::appFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) return folderOfExecutable(std::wstring(path.data(), length));
    path.resize(path.size() * 2);
  }
}

std::wstring Win32Runtime::appTitle() { return title_; }

void Win32Runtime::show(Form& form) {
  auto existing = loaded_.find(&form);
  if (existing != loaded_.end()) {
    existing->second->bringToFront();
    return;
  }
  HWND owner = form.design().showInTaskbar ? nullptr : applicationWindow_;
  FormWindowHost& host = *this;
  auto window = std::make_unique<Win32FormWindow>(host, form, resources_, owner);
  Win32FormWindow& created = *window;
  loaded_[&form] = std::move(window);
  form.attach(&created);
  form.raise(kFormControl, Event::kLoad);
  created.showFirst();
}

void Win32Runtime::unload(Form& form) {
  auto entry = loaded_.find(&form);
  if (entry == loaded_.end()) return;
  form.attach(nullptr);
  std::unique_ptr<Win32FormWindow> window = std::move(entry->second);
  loaded_.erase(entry);
  window.reset();
  if (loaded_.empty()) PostQuitMessage(0);
}

void Win32Runtime::msgBox(const std::wstring& prompt) {
  dropQueuedInput();
  working_ = false;
  showOwnedMessageBox(prompt, title_, MB_OK);
}

void Win32Runtime::copyFile(const std::wstring& source, const std::wstring& destination) {
  copyFileReplacing(source, destination, [this] { keepWindowsAlive(); });
}

// Paint, timer and the window system's other messages are dispatched as the message
// loop would; input is dropped; a close request reaches closeBox, which refuses it
// while a procedure runs.
void Win32Runtime::keepWindowsAlive() {
  const DWORD now = GetTickCount();
  if (now - lastKeptAlive_ < kKeepAliveIntervalMs) return;
  lastKeptAlive_ = now;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (!isInput(msg.message)) DispatchMessageW(&msg);
  }
}

void Win32Runtime::deleteFile(const std::wstring& path) { deleteFileOrFail(path); }

// One event procedure at a time: a click that reaches a window while a procedure
// runs (through the message box's loop) is dropped.
void Win32Runtime::click(Form& form, const std::wstring& control) {
  if (inProcedure_) return;
  inProcedure_ = true;
  working_ = true;
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  form.raise(control, Event::kClick);
  SetCursor(previous);
  dropQueuedInput();
  working_ = false;
  inProcedure_ = false;
}

void Win32Runtime::closeBox(Form& form) {
  if (!inProcedure_) unload(form);
}

void Win32Runtime::escaped(std::exception_ptr failure) {
  const Failure reported = failureOf(failure);
  showFailureReport(title_, reported);
  ExitProcess(static_cast<UINT>(reported.number()));
}

}  // namespace pellorin
