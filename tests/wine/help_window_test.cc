// frmHelp as the window system sees it: opened by Help, Help on the main window,
// its fixed geometry and screen position in pixels at 96 DPI, no taskbar button,
// its text box that the user cannot change or tab into, one window however often
// it is asked for, and the program's lifetime following both windows.
#include <gtest/gtest.h>

#include "pellorin_case.h"
#include "window_probe.h"

namespace {

const wchar_t kHelpText[] =
    L"This application will compact and repair the QuarvelDB database.  Please make sure it is "
    L"installed in the same directory as QuarvelDB.";

class HelpWindowTest : public PellorinCase {
 protected:
  void SetUp() override { startWith(L"jet4/delTestV2000.mdb"); }

  // Help, Help; the help window, or nullptr when none appeared. Returns once
  // the click has been handled to its end.
  HWND openHelp() {
    chooseMenuItem(main_, menuItemId(main_, L"&Help", L"&Help"));
    HWND help = run_->waitWindow(L"", L"Help");
    EXPECT_TRUE(waitIdle(main_));
    return help;
  }
  std::vector<HWND> helpWindows() const {
    std::vector<HWND> found;
    for (HWND window : run_->windows()) {
      if (windowText(window) == L"Help") found.push_back(window);
    }
    return found;
  }
  static HWND okButton(HWND help) { return childWindow(help, L"Button", L"OK"); }
  static HWND text1(HWND help) { return childWindow(help, L"Edit", kHelpText); }
};

TEST_F(HelpWindowTest, GeometryAndPositionInPixels) {
  HWND help = openHelp();
  ASSERT_NE(help, nullptr);
  const SIZE client = clientSize(help);
  EXPECT_EQ(client.cx, 402);  // 6030 twips
  EXPECT_EQ(client.cy, 73);   // 1095
  const POINT origin = clientOriginOnScreen(help);
  EXPECT_EQ(origin.x, 184);  // 2760 twips from the screen's left edge
  EXPECT_EQ(origin.y, 250);  // 3750 from its top
  screenshot(L"main-and-help-windows", {main_, help});
}

TEST_F(HelpWindowTest, FixedDialogFrameWithOnlyACloseBoxAndNoTaskbarButton) {
  HWND help = openHelp();
  ASSERT_NE(help, nullptr);
  const LONG style = windowStyle(help);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU) << "close box";
  for (LONG absent : {WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_CHILD}) {
    EXPECT_FALSE(style & absent) << "style part 0x" << std::hex << absent;
  }
  const LONG exStyle = windowExStyle(help);
  EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME) << "fixed dialog frame";
  EXPECT_FALSE(exStyle & (WS_EX_APPWINDOW | WS_EX_TOOLWINDOW));
  // An owned window has no taskbar button; the owner must not be the main window,
  // which stays independent of it.
  HWND owner = GetWindow(help, GW_OWNER);
  EXPECT_NE(owner, nullptr);
  EXPECT_NE(owner, main_);
  EXPECT_FALSE(IsWindowVisible(owner));
  const IconSizes icons = windowIcons(help);  // the application icon, in both sizes
  EXPECT_EQ(icons.big.cx, 32);
  EXPECT_EQ(icons.big.cy, 32);
  EXPECT_EQ(icons.small.cx, 16);
  EXPECT_EQ(icons.small.cy, 16);
}

TEST_F(HelpWindowTest, ControlsTabOrderAndFocus) {
  HWND help = openHelp();
  ASSERT_NE(help, nullptr);
  HWND ok = okButton(help);
  HWND text = text1(help);
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(text, nullptr) << "Text1 holds exactly the help text";
  struct Expected {
    HWND control;
    RECT rect;
  };
  for (const Expected& expected : {Expected{ok, {312, 8, 393, 33}},  // 4680,120 1215x375
                                   Expected{text, {8, 8, 297, 65}}}) {  // 120,120 4335x855
    const RECT rect = rectInParent(expected.control);
    EXPECT_TRUE(EqualRect(&rect, &expected.rect))
        << windowClass(expected.control) << " at " << rect.left << ","
        << rect.top << "," << rect.right << "," << rect.bottom;
  }
  // The order of the children is the tab order: OKButton has index 0, Text1 index 1.
  EXPECT_EQ(childWindows(help), (std::vector<HWND>{ok, text}));
  EXPECT_EQ(waitFocus(help, ok), ok) << "focus on OKButton when the window opens";
  EXPECT_EQ(GetNextDlgTabItem(help, ok, FALSE), ok) << "OKButton is the only tab stop";
  postKey(ok, VK_TAB);
  postKey(ok, VK_TAB);
  Sleep(300);
  EXPECT_EQ(focusedWindow(help), ok) << "Tab never moves the focus into Text1";
}

// Wine's default menu colour is the window colour, white: for the time of a case
// the menu colour is one no other part of the window uses. A program reads the
// system colours when it starts, so the override must come first.
class MenuColourOverride {
 public:
  explicit MenuColourOverride(COLORREF colour) : previous_(GetSysColor(COLOR_MENU)) {
    set(colour);
  }
  ~MenuColourOverride() { set(previous_); }

 private:
  static void set(COLORREF colour) {
    const INT element = COLOR_MENU;
    SetSysColors(1, &element, &colour);
  }
  COLORREF previous_;
};

constexpr COLORREF kMenuColour = RGB(0xC8, 0xE6, 0xC8);

class HelpWindowInMenuColourTest : public HelpWindowTest {
 protected:
  MenuColourOverride menuColour_{kMenuColour};  // made before SetUp starts the program
};

TEST_F(HelpWindowInMenuColourTest, Text1IsAReadOnlyWrappedTextInMenuColour) {
  HWND help = openHelp();
  ASSERT_NE(help, nullptr);
  HWND text = text1(help);
  ASSERT_NE(text, nullptr);
  const LONG style = windowStyle(text);
  EXPECT_TRUE(style & ES_MULTILINE);
  EXPECT_TRUE(style & ES_READONLY);
  for (LONG absent : {LONG(WS_TABSTOP), LONG(WS_VSCROLL), LONG(WS_HSCROLL), LONG(ES_AUTOHSCROLL)}) {
    EXPECT_FALSE(style & absent) << "style part 0x" << std::hex << absent;
  }
  // The text wraps within 289 pixels, so its last line ends well above the bottom
  // right corner, which shows the background.
  RECT rect{};
  GetWindowRect(text, &rect);
  SetForegroundWindow(help);
  Sleep(300);
  EXPECT_EQ(screenPixel({rect.right - 6, rect.bottom - 6}), kMenuColour);
}

TEST_F(HelpWindowTest, TypingIntoText1ChangesNothing) {
  HWND help = openHelp();
  ASSERT_NE(help, nullptr);
  HWND text = text1(help);
  ASSERT_NE(text, nullptr);
  PostMessageW(text, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
  PostMessageW(text, WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
  for (wchar_t c : std::wstring(L"typed")) postChar(text, c);
  for (UINT key : {VK_BACK, VK_DELETE, VK_RETURN}) postKey(text, key);
  PostMessageW(text, WM_CUT, 0, 0);
  PostMessageW(text, WM_CLEAR, 0, 0);
  PostMessageW(text, EM_UNDO, 0, 0);
  DWORD_PTR ignored;
  SendMessageTimeoutW(text, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
  EXPECT_EQ(windowText(text), kHelpText);
}

// Asking again brings the open window to the front and leaves its text box as
// it was: setting the text again would also reset the selection made in it.
TEST_F(HelpWindowTest, AskingThreeTimesLeavesOneWindow) {
  HWND first = openHelp();
  ASSERT_NE(first, nullptr);
  HWND text = text1(first);
  ASSERT_NE(text, nullptr);
  SendMessageW(text, EM_SETSEL, 5, 10);
  for (int again = 0; again < 2; ++again) {
    SetForegroundWindow(main_);
    ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == main_; }, 3000));
    openHelp();
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == first; }, 3000))
        << "help was not brought to the front";
  }
  EXPECT_EQ(helpWindows(), std::vector<HWND>{first});
  EXPECT_EQ(SendMessageW(text, EM_GETSEL, 0, 0), MAKELRESULT(5, 10)) << "the text was set again";
  EXPECT_EQ(windowText(text), kHelpText);
}

// OK and the close box each unload the window; Help, Help loads it anew with the
// same text.
TEST_F(HelpWindowTest, ClosedAndReopenedShowsTheSameText) {
  for (void (*close)(HWND) : {+[](HWND help) { pressButton(okButton(help)); }, pressCloseBox}) {
    HWND help = openHelp();
    ASSERT_NE(help, nullptr);
    close(help);
    ASSERT_TRUE(waitFor([&] { return helpWindows().empty(); }, 5000)) << "help did not close";
    ASSERT_TRUE(waitIdle(main_));
    EXPECT_TRUE(IsWindowVisible(main_));
    HWND reopened = openHelp();
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(text1(reopened), nullptr);
    EXPECT_EQ(waitFocus(reopened, okButton(reopened)), okButton(reopened));
    pressButton(okButton(reopened));
    ASSERT_TRUE(waitFor([&] { return helpWindows().empty(); }, 5000));
    ASSERT_TRUE(waitIdle(main_));
  }
}

// The help window is not owned by the main window: minimizing that leaves help
// on the screen.
TEST_F(HelpWindowTest, MinimizingTheMainWindowLeavesHelpOpen) {
  HWND help = openHelp();
  ASSERT_NE(help, nullptr);
  PostMessageW(main_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(waitFor([&] { return IsIconic(main_) != 0; }, 5000)) << "main window not minimized";
  EXPECT_TRUE(IsWindowVisible(help));
  EXPECT_FALSE(IsIconic(help));
}

// While the completion message is up, every window of the program is inert;
// afterwards both take input again.
TEST_F(HelpWindowTest, CompletionMessageKeepsBothWindowsInert) {
  HWND help = openHelp();
  ASSERT_NE(help, nullptr);
  HWND box = compact();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowEnabled(main_));
  EXPECT_FALSE(IsWindowEnabled(help));
  pressMessageBoxButton(box, L"OK");
  ASSERT_TRUE(waitFor([&] { return !IsWindow(box); }, 5000));
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_TRUE(IsWindowEnabled(help));
}

// The main window closed (by Quit or its close box) while help is open leaves
// the program running; closing help then ends it.
struct MainWindowClosing {
  const char* name;
  void (*close)(HWND main);
};

const MainWindowClosing kMainWindowClosings[] = {
    {"FileQuit", [](HWND main) { chooseMenuItem(main, menuItemId(main, L"&File", L"&Quit")); }},
    {"CloseBox", pressCloseBox},
};

class HelpLifetimeTest : public HelpWindowTest,
                         public testing::WithParamInterface<MainWindowClosing> {};

TEST_P(HelpLifetimeTest, ProgramLivesUntilBothWindowsAreClosed) {
  HWND help = openHelp();
  ASSERT_NE(help, nullptr);
  GetParam().close(main_);
  ASSERT_TRUE(waitFor([&] { return !IsWindowVisible(main_); }, 5000)) << "main window stays";
  EXPECT_FALSE(run_->waitExit(1000)) << "the program ended with help still open";
  EXPECT_TRUE(IsWindowVisible(help));
  ASSERT_TRUE(waitIdle(help));
  pressButton(okButton(help));
  EXPECT_TRUE(run_->waitExit()) << "the program did not end with its last window";
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowClosings, HelpLifetimeTest, testing::ValuesIn(kMainWindowClosings),
    [](const testing::TestParamInfo<MainWindowClosing>& info) { return info.param.name; });

}  // namespace
