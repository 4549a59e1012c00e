/*
 * Describes the main window as data and connects its button and menu items to their actions. The
 * constructor passes the design to Form, then registers click handlers under the names used in
 * that design, so a renamed control must be renamed in both places.
 */
#include "ui/frm_compacter.h"

#include "compaction/cmd_compact_click.h"

namespace pellorin {

const FormDesign& frmCompacter::designTable() {
  static const FormDesign kDesign = [] {
    FormDesign d;
    d.name = L"frmCompacter";
    d.caption = L"Vuruverez";
    // Sizes are in twips, 15 to a pixel at 96 DPI: 2130 by 585 is 142 by 39 pixels.
    d.clientWidth = 2130;
    d.clientHeight = 585;
    d.border = BorderKind::kSizable;
    d.minButton = true;
    d.maxButton = true;
    d.showInTaskbar = true;
    d.controls = {
        {L"cmdCompact", ControlKind::kCommandButton, L"Compact", {480, 120, 1215, 375}, 0,
         true, {}},
    };
    d.menus = {
        {L"mnu_file", L"&File", {{L"mnu_quit", L"&Quit", {}}}},
        {L"menu_Help", L"&Help", {{L"mnu_hlp", L"&Help", {}}}},
    };
    return d;
  }();
  return kDesign;
}

frmCompacter::frmCompacter(Runtime& runtime, frmHelpInstance& help,
                           DBEngineInstance& DBEngine)
    : Form(designTable()), runtime_(runtime), frmHelp_(help), DBEngine_(DBEngine) {
  on(L"cmdCompact", Event::kClick, [this] { cmdCompact_Click(); });
  on(L"mnu_quit", Event::kClick, [this] { mnu_quit_Click(); });
  on(L"mnu_hlp", Event::kClick, [this] { mnu_hlp_Click(); });
}

void frmCompacter::cmdCompact_Click() {
  // The qualifier is needed: without it the name would find this member function instead of the
  // compaction procedure.
  pellorin::cmdCompact_Click(runtime_, DBEngine_, {sDBname, sDBnameTemp});
}

void frmCompacter::mnu_quit_Click() { runtime_.unload(*this); }

// frmHelp_() yields the shared help window, so repeated clicks show the same one.
void frmCompacter::mnu_hlp_Click() { runtime_.show(frmHelp_()); }

}  // namespace pellorin
