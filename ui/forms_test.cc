#include <gtest/gtest.h>

#include <memory>

#include "platform/fake_runtime.h"
#include "platform/layout.h"
#include "ui/frm_compacter.h"
#include "ui/frm_help.h"

namespace pellorin {
namespace {

// Both designs in pixels where they matter most: at 96 DPI (15 twips a pixel) and
// at 144 DPI, where half pixels round up as MulDiv rounds them.
TEST(FormLayout, DesignsInPixelsAt96And144Dpi) {
  const struct {
    const FormDesign& design;
    int dpi;
    int clientWidth, clientHeight;
    std::optional<PixelPoint> position;
    std::vector<PixelRect> controls;
  } cases[] = {
      {frmCompacter::designTable(), 96, 142, 39, std::nullopt, {{32, 8, 81, 25}}},
      {frmCompacter::designTable(), 144, 213, 59, std::nullopt, {{48, 12, 122, 38}}},
      {frmHelp::designTable(), 96, 402, 73, PixelPoint{184, 250},
       {{312, 8, 81, 25}, {8, 8, 289, 57}}},
      {frmHelp::designTable(), 144, 603, 110, PixelPoint{276, 375},
       {{468, 12, 122, 38}, {12, 12, 434, 86}}},
  };
  for (const auto& c : cases) {
    const FormLayout layout = layoutAt(c.design, c.dpi);
    SCOPED_TRACE(c.design.name + L" at " + std::to_wstring(c.dpi));
    EXPECT_EQ(layout.clientWidth, c.clientWidth);
    EXPECT_EQ(layout.clientHeight, c.clientHeight);
    EXPECT_EQ(layout.clientPosition, c.position);
    EXPECT_EQ(layout.controls, c.controls);
  }
}

class FormsTest : public ::testing::Test {
 protected:
  FormsTest()
      : runtime_(L"C:\\QuarvelDB"),
        help_([this] { return std::make_unique<frmHelp>(runtime_); }),
        DBEngine_([]() -> std::unique_ptr<DatabaseEngine> { return nullptr; }),
        compacter_(runtime_, help_, DBEngine_) {}

  std::vector<std::wstring> logOf(const std::wstring& control) {
    runtime_.log.clear();
    compacter_.raise(control, Event::kClick);
    return runtime_.log;
  }

  FakeRuntime runtime_;
  frmHelpInstance help_;
  DBEngineInstance DBEngine_;
  frmCompacter compacter_;
};

const std::wstring kHelpText =
    L"setText frmHelp.Text1 = This application will compact and repair the QuarvelDB "
    L"database.  Please make sure it is installed in the same directory as QuarvelDB.";

// Help, Help loads the one help window and sets its text only when it loads; a
// second Help, Help just shows it again; OK unloads it and the next Help, Help
// loads the same default instance anew.
TEST_F(FormsTest, HelpWindowLoadsOnceSetsItsTextOnLoadAndReloadsAfterOk) {
  EXPECT_EQ(logOf(L"mnu_hlp"), (std::vector<std::wstring>{L"show frmHelp", kHelpText}));
  frmHelp* first = &help_();
  EXPECT_EQ(logOf(L"mnu_hlp"), (std::vector<std::wstring>{L"show frmHelp"}));

  runtime_.log.clear();
  help_().raise(L"OKButton", Event::kClick);
  EXPECT_EQ(runtime_.log, (std::vector<std::wstring>{L"unload frmHelp"}));
  EXPECT_FALSE(help_().loaded());

  EXPECT_EQ(logOf(L"mnu_hlp"), (std::vector<std::wstring>{L"show frmHelp", kHelpText}));
  EXPECT_EQ(&help_(), first);
}

TEST_F(FormsTest, QuitUnloadsTheMainWindowOnly) {
  EXPECT_EQ(logOf(L"mnu_quit"), (std::vector<std::wstring>{L"unload frmCompacter"}));
}

}  // namespace
}  // namespace pellorin
