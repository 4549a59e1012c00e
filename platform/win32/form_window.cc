/*
 * Builds a real window from a form's design and routes its messages. The constructor registers the
 * class, builds the menu and creates the frame, then the controls; the maps filled on the way lead
 * from command ids to names and from control handles back to their designs. Messages enter through
 * the static window procedure, which finds the object in the window's user data and passes them
 * on; clicks and the close box go to the host, which may destroy the object during the call.
 */
#include "platform/win32/form_window.h"

#include <algorithm>
#include <vector>

#include "platform/layout.h"
#include "platform/win32/menu_bar.h"
#include "platform/win32/window_style.h"

namespace pellorin {
namespace {

// Above IDOK and IDCANCEL, which the dialog manager sends for Enter and Escape
// when no button claims them.
constexpr int kFirstControlId = 100;
// Buttons and menu items share one id map, so control ids, counting up from 100, must stay below
// this: room for 900 controls.
constexpr int kFirstMenuId = 1000;

// One window class per form, named after it, so that each window can be found by
// its form's name.
void registerClass(const std::wstring& name, const WindowResources& resources,
                   WNDPROC procedure) {
  // A form loaded again finds its class still registered and reuses it.
  WNDCLASSEXW existing{};
  if (GetClassInfoExW(resources.instance, name.c_str(), &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = resources.instance;
  wc.hIcon = resources.bigIcon;
  wc.hIconSm = resources.smallIcon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class background given as a system colour is the colour's index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name.c_str();
  RegisterClassExW(&wc);
}

std::vector<const ControlDesign*> inTabOrder(const std::vector<ControlDesign>& controls) {
  std::vector<const ControlDesign*> ordered;
  for (const ControlDesign& c : controls) ordered.push_back(&c);
  // Stable, so controls with equal tab indexes keep their design order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ControlDesign* a, const ControlDesign* b) {
                     return a->tabIndex < b->tabIndex;
                   });
  return ordered;
}

struct ChildClass {
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
};

ChildClass childClassFor(const ControlDesign& c) {
  DWORD style = WS_CHILD | WS_VISIBLE | (c.tabStop ? WS_TABSTOP : 0);
  if (c.kind == ControlKind::kCommandButton) return {L"BUTTON", style | BS_PUSHBUTTON, 0};
  // Without ES_AUTOHSCROLL a multi-line edit wraps words at its right edge.
  if (c.textBox.multiLine) style |= ES_MULTILINE;
  if (c.textBox.readOnly) style |= ES_READONLY;
  return {L"EDIT", style, WS_EX_CLIENTEDGE};
}

}  // namespace

Win32FormWindow::Win32FormWindow(FormWindowHost& host, Form& form,
                                 const WindowResources& resources, HWND owner)
    : host_(host), form_(form), resources_(resources) {
  const FormDesign& design = form.design();
  registerClass(design.name, resources, &Win32FormWindow::windowProc);
  const WindowStyle style = windowStyleFor(design);
  // Built before the window, which takes the menu at creation; whether there is one also affects
  // the outer size.
  HMENU menu = createMenuBar(design.menus, kFirstMenuId, clickable_);
  const PixelRect outer =
      windowRectFor(layoutAt(design, resources.dpi), style, menu != nullptr);
  // The returned handle is not needed: windowProc stores it in window_ at WM_NCCREATE, before this
  // call returns.
  CreateWindowExW(style.exStyle, design.name.c_str(), design.caption.c_str(), style.style,
                  outer.left, outer.top, outer.width, outer.height, owner, menu,
                  resources.instance, this);
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(resources.bigIcon));
  SendMessageW(window_, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(resources.smallIcon));
  createControls();
}

// Messages sent during destruction still reach handle(), which works because the members outlive
// the destructor's body. The menu bar goes with the window.
Win32FormWindow::~Win32FormWindow() { DestroyWindow(window_); }

void Win32FormWindow::createControls() {
  const FormDesign& design = form_.design();
  const FormLayout layout = layoutAt(design, resources_.dpi);
  // Created in tab order because GetNextDlgTabItem follows the order of the child windows.
  for (const ControlDesign* c : inTabOrder(design.controls)) {
    // c points into design.controls, so the subtraction gives its design index, which
    // layout.controls shares. The third control in the design gets id 102 whatever its tab index.
    const PixelRect& r = layout.controls[c - design.controls.data()];
    const int id = kFirstControlId + static_cast<int>(c - design.controls.data());
    const ChildClass cls = childClassFor(*c);
    HWND control = CreateWindowExW(cls.exStyle, cls.className, c->caption.c_str(), cls.style,
                                   r.left, r.top, r.width, r.height, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   resources_.instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(resources_.font), FALSE);
    controls_[c->name] = control;
    designs_[control] = c;
    if (c->kind == ControlKind::kCommandButton) clickable_[id] = c->name;
  }
}

void Win32FormWindow::setText(const std::wstring& control, const std::wstring& text) {
  // A name that is not in the design throws std::out_of_range.
  SetWindowTextW(controls_.at(control), text.c_str());
}

HWND Win32FormWindow::firstTabStop() const {
  return GetNextDlgTabItem(window_, nullptr, FALSE);
}

void Win32FormWindow::showFirst() {
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  SetFocus(firstTabStop());
}

void Win32FormWindow::bringToFront() {
  // Restored first, as activating a minimized window does not open it.
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
  BringWindowToTop(window_);
}

LRESULT CALLBACK Win32FormWindow::windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  // The first chance to link window and object, through the pointer passed to CreateWindowExW.
  // Messages that arrive earlier find no object and get the default handling.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The last message a window receives. The link is cut, while self, already read, still serves
  // this message.
  if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (!self) return DefWindowProcW(window, message, w, l);
  // Taken before the call, since self may be gone by the time an exception arrives here.
  FormWindowHost& host = self->host_;
  try {
    return self->handle(message, w, l);
  } catch (...) {
    // An exception must not unwind through the system code that called this procedure, so it is
    // handed to the host here.
    host.escaped(std::current_exception());
    return 0;
  }
}

// `this` may be destroyed by the click and close handlers: they return at once.
LRESULT Win32FormWindow::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      return onCommand(w, l);
    case WM_CLOSE: {
      FormWindowHost& host = host_;
      host.closeBox(form_);
      return 0;
    }
    case WM_SETCURSOR:
      // Only the client area shows the wait cursor; the frame and menu bar keep their usual ones.
      if (host_.working() && LOWORD(l) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      return onActivate(w);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      return onControlColor(message, reinterpret_cast<HDC>(w), reinterpret_cast<HWND>(l));
    case DM_GETDEFID:
      return defaultButtonId();
    case WM_NEXTDLGCTL:
      // A multi-line edit asks its parent to move on when Tab is pressed in it.
      SetFocus(GetNextDlgTabItem(window_, GetFocus(), w != 0));
      return 0;
  }
  return DefWindowProcW(window_, message, w, l);
}

LRESULT Win32FormWindow::onCommand(WPARAM w, LPARAM l) {
  // A menu choice has no control handle and a zero high word; an accelerator would have 1 there.
  // Edit notifications fail both tests, and IDOK and IDCANCEL are not in clickable_.
  const bool fromMenu = l == 0 && HIWORD(w) == 0;
  const bool buttonClicked = l != 0 && HIWORD(w) == BN_CLICKED;
  auto target = clickable_.find(LOWORD(w));
  if ((!fromMenu && !buttonClicked) || target == clickable_.end()) return 0;
  // Copied because the click may destroy this window and clickable_ with it.
  const std::wstring control = target->second;
  FormWindowHost& host = host_;
  host.click(form_, control);
  return 0;
}

// A plain window forgets which control had the focus when it is deactivated; give
// it back on return, as dialogs do.
LRESULT Win32FormWindow::onActivate(WPARAM w) {
  if (LOWORD(w) == WA_INACTIVE) {
    HWND focus = GetFocus();
    // Focus outside this window is not recorded, so the last known control stays saved.
    if (focus && IsChild(window_, focus)) savedFocus_ = focus;
  } else if (!HIWORD(w)) {
    SetFocus(savedFocus_ && IsWindow(savedFocus_) ? savedFocus_ : firstTabStop());
  }
  return 0;
}

LRESULT Win32FormWindow::onControlColor(UINT message, HDC dc, HWND control) {
  auto design = designs_.find(control);
  if (design == designs_.end() || !design->second->textBox.menuBackground) {
    return DefWindowProcW(window_, message, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control));
  }
  // Colours the background behind the characters; the returned brush paints the rest. It is a
  // system brush, so nobody has to delete it.
  SetBkColor(dc, GetSysColor(COLOR_MENU));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_MENU));
}

// Enter clicks the button that has the focus, the way it does in a dialog.
LRESULT Win32FormWindow::defaultButtonId() {
  auto design = designs_.find(GetFocus());
  if (design == designs_.end() || design->second->kind != ControlKind::kCommandButton) {
    // Zero means no default button, so Enter clicks nothing here.
    return 0;
  }
  return MAKELRESULT(GetDlgCtrlID(design->first), DC_HASDEFID);
}

}  // namespace pellorin
