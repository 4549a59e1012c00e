// Reading and driving another process's windows the way a user or an
// accessibility tool would: captions, classes, styles, geometry in pixels,
// focus, menus, message boxes, clicks and keys. Only window-system calls; the
// menus and icons, which Wine does not expose across processes, are read by a
// hook in the program (probe_hook.cc).
#pragma once

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

std::wstring windowText(HWND window);  // WM_GETTEXT, which crosses processes
std::wstring windowClass(HWND window);
LONG windowStyle(HWND window);
LONG windowExStyle(HWND window);

// The sizes of the window's big and small icons (WM_GETICON), {0, 0} for none.
struct IconSizes {
  SIZE big;
  SIZE small;
};
IconSizes windowIcons(HWND window);

SIZE clientSize(HWND window);
// The child's rectangle in its parent's client coordinates.
RECT rectInParent(HWND child);
// Where the window's client area starts on the screen.
POINT clientOriginOnScreen(HWND window);

std::vector<HWND> childWindows(HWND parent);
// The first direct child with this class ("Button", "Edit") and text, or nullptr.
HWND childWindow(HWND parent, const std::wstring& className, const std::wstring& text);

// Waits until the thread of `window` is back in its message loop, so that every
// procedure started by earlier clicks has ended (the program drops input that
// arrives while one runs). False on timeout.
bool waitIdle(HWND window);

// The window that has the keyboard focus in the thread that owns `window`.
HWND focusedWindow(HWND window);
// Waits until the focus in the window's thread is on `expected`; the focus itself.
HWND waitFocus(HWND window, HWND expected);

struct MenuEntry {
  int depth;  // 0 for a title on the menu bar, 1 for an item of its menu
  std::wstring caption;
  UINT id;    // command id of an item, 0 for a title
};
bool operator==(const MenuEntry& a, const MenuEntry& b);
void PrintTo(const MenuEntry& entry, std::ostream* out);

// The window's menu bar, titles and items in order. Empty when it cannot be read.
std::vector<MenuEntry> readMenu(HWND window);
// The command id of the item `item` under the title `title`, or 0.
UINT menuItemId(HWND window, const std::wstring& title, const std::wstring& item);

// What a message box (class "#32770") shows.
struct MessageBoxView {
  std::wstring title;
  std::wstring text;
  std::vector<std::wstring> buttons;  // captions of the visible buttons
  bool hasIcon;
};
MessageBoxView readMessageBox(HWND box);
// Presses the box's button with this caption ("OK" or "&OK").
void pressMessageBoxButton(HWND box, const std::wstring& caption);

// Clicks through the button's own message (as a program would, independent of
// the mouse), or chooses a menu item, or asks the window to close as its close
// box does. All post and return at once.
void pressButton(HWND button);
void chooseMenuItem(HWND window, UINT id);
void pressCloseBox(HWND window);

// Real input through the window system, as a person gives it: `clicks` left
// clicks at the centre of the window, queued back to back.
void clickCentre(HWND window, int clicks);
// A key typed into the thread's input queue of the given window.
void postKey(HWND window, UINT virtualKey);
// Keys typed at the keyboard, to whichever window has the focus: pressed in order,
// released in reverse ({VK_MENU, 'F'} is Alt+F).
void typeKeys(const std::vector<UINT>& chord);
void postChar(HWND window, wchar_t character);

COLORREF screenPixel(POINT point);
