// The focus after a message: when the completion message closes, the main window is
// the active window again with the focus on Compact, so the keyboard reaches it at
// once (Alt+F opens File, as a person would type it), while the box, as long as it
// is up, keeps every window of the program inert.
#include <gtest/gtest.h>

#include "pellorin_case.h"
#include "window_probe.h"

namespace {

class MessageFocusTest : public PellorinCase {};

TEST_F(MessageFocusTest, MainWindowHasTheFocusAgainWhenTheMessageCloses) {
  startWith(L"jet4/delTestV2000.mdb");
  if (IsSkipped()) return;
  HWND button = childWindow(main_, L"Button", L"Compact");
  ASSERT_NE(button, nullptr);
  HWND box = compact();
  ASSERT_NE(box, nullptr) << "no message after Compact";
  EXPECT_FALSE(IsWindowEnabled(main_)) << "the main window takes input while the message is up";
  EXPECT_EQ(GetWindow(box, GW_OWNER), main_) << "the message belongs to the window it speaks for";

  // OK is pressed once the box has taken in what the window system told it, as a
  // person presses it once the box is up: pressed at once, X's focus events for the
  // box's own activation reached Wine only after the box had closed, and Wine took
  // them for the program losing the focus to the desktop.
  ASSERT_TRUE(waitIdle(box));
  pressMessageBoxButton(box, L"OK");
  ASSERT_TRUE(waitFor([&] { return !IsWindow(box); }, 5000)) << "OK did not close the message";
  ASSERT_TRUE(waitIdle(main_));
  // Wine takes the activation from X's focus events, which a loaded machine may
  // deliver seconds late; the wait ends as soon as the window is active.
  const bool active = waitFor([&] { return GetForegroundWindow() == main_; }, 10000);
  const HWND foreground = GetForegroundWindow();
  const std::wstring seen = windowClass(foreground) + L" \"" + windowText(foreground) + L"\"";
  EXPECT_TRUE(active) << "the main window is not active; the active window is " << foreground << ", "
                      << std::string(seen.begin(), seen.end());
  EXPECT_EQ(waitFocus(main_, button), button) << "the focus is not back on Compact";

  typeKeys({VK_MENU, 'F'});
  Sleep(300);
  typeKeys({'Q'});
  EXPECT_TRUE(run_->waitExit(5000)) << "Alt+F, Q typed at the keyboard did not reach the main window";
}

}  // namespace
