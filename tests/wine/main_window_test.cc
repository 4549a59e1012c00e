// frmCompacter as the window system sees it: caption, geometry in pixels at
// 96 DPI (15 twips a pixel), frame and boxes, taskbar presence, the Compact
// button, tab order and focus, the menu bar, and the ways the program ends.
#include <gtest/gtest.h>

#include "pellorin_case.h"
#include "window_probe.h"

namespace {

class MainWindowTest : public PellorinCase {
 protected:
  void SetUp() override { startWith(L"jet4/delTestV2000.mdb"); }
  HWND compactButton() const { return childWindow(main_, L"Button", L"Compact"); }
};

TEST_F(MainWindowTest, CaptionClientAreaAndScreenDpi) {
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96) << "the pixel figures below hold at 96 DPI";
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(windowText(main_), L"Vuruverez");
  const SIZE client = clientSize(main_);
  EXPECT_EQ(client.cx, 142);  // 2130 twips
  EXPECT_EQ(client.cy, 39);   // 585 twips, below the menu bar
  screenshot(L"main-window", {main_});
}

TEST_F(MainWindowTest, SizableFrameWithAllBoxesAndATaskbarButton) {
  const LONG style = windowStyle(main_);
  for (LONG part : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
    EXPECT_EQ(style & part, part) << "style part 0x" << std::hex << part;
  }
  EXPECT_FALSE(style & (WS_POPUP | WS_CHILD));
  // A top-level window gets a taskbar button when it is unowned and not a tool window,
  // or whenever it has WS_EX_APPWINDOW.
  const LONG exStyle = windowExStyle(main_);
  EXPECT_FALSE(exStyle & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(GetWindow(main_, GW_OWNER) == nullptr || (exStyle & WS_EX_APPWINDOW));
  const IconSizes icons = windowIcons(main_);  // the application icon, in both sizes
  EXPECT_EQ(icons.big.cx, 32);
  EXPECT_EQ(icons.big.cy, 32);
  EXPECT_EQ(icons.small.cx, 16);
  EXPECT_EQ(icons.small.cy, 16);
}

TEST_F(MainWindowTest, CompactButtonGeometryTabOrderAndFocus) {
  HWND button = compactButton();
  ASSERT_NE(button, nullptr);
  const RECT rect = rectInParent(button);
  EXPECT_EQ(rect.left, 32);    // 480 twips
  EXPECT_EQ(rect.top, 8);      // 120
  EXPECT_EQ(rect.right, 113);  // 480 + 1215
  EXPECT_EQ(rect.bottom, 33);  // 120 + 375
  EXPECT_TRUE(windowStyle(button) & WS_TABSTOP);
  EXPECT_EQ(GetNextDlgTabItem(main_, nullptr, FALSE), button) << "first in the tab order";
  EXPECT_EQ(waitFocus(main_, button), button) << "holds the focus when the window opens";
}

TEST_F(MainWindowTest, ResizingLeavesTheButtonWhereItIs) {
  HWND button = compactButton();
  ASSERT_NE(button, nullptr);
  const RECT before = rectInParent(button);
  for (SIZE size : {SIZE{600, 400}, SIZE{90, 70}}) {
    SetWindowPos(main_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    const RECT after = rectInParent(button);
    EXPECT_TRUE(EqualRect(&before, &after)) << "window " << size.cx << "x" << size.cy;
  }
}

TEST_F(MainWindowTest, MenuBarTitlesAndItemsInOrder) {
  std::vector<MenuEntry> menu = readMenu(main_);
  ASSERT_EQ(menu.size(), 4u);
  // The ids are the program's own business; the captions and their order are not.
  const std::vector<MenuEntry> expected = {
      {0, L"&File", 0}, {1, L"&Quit", menu[1].id}, {0, L"&Help", 0}, {1, L"&Help", menu[3].id}};
  EXPECT_EQ(menu, expected);
  EXPECT_NE(menu[1].id, menu[3].id);
}

// Each way a user ends the program from the main window.
struct Ending {
  const char* name;
  void (*perform)(HWND main);
};

void chooseQuit(HWND main) { chooseMenuItem(main, menuItemId(main, L"&File", L"&Quit")); }
// Alt+F opens the File menu through its access key, Q chooses Quit.
void typeAltFThenQ(HWND main) {
  PostMessageW(main, WM_SYSKEYDOWN, 'F', 1 | (1 << 29));
  PostMessageW(main, WM_SYSCHAR, 'f', 1 | (1 << 29));
  Sleep(300);
  postChar(main, L'q');
}

const Ending kEndings[] = {
    {"FileQuit", chooseQuit},
    {"CloseBox", pressCloseBox},
    {"AltFThenQ", typeAltFThenQ},
};

class EndingTest : public PellorinCase, public testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, EndsTheProgramAndLeavesTheFilesAlone) {
  startWith(L"jet4/delTestV2000.mdb");
  if (IsSkipped()) return;
  GetParam().perform(main_);
  ASSERT_TRUE(run_->waitExit()) << "the program is still running";
  EXPECT_EQ(run_->exitCode(), 0u);
  EXPECT_EQ(folder_->names(), (std::vector<std::wstring>{L"Pellorin.exe", L"quarveldb.mdb"}));
  EXPECT_EQ(folder_->read(L"quarveldb.mdb"), original_);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) { return info.param.name; });

}  // namespace
