/*
 * Describes the help window as data and handles its two events: loading fills the text box, and OK
 * unloads the window. The default instance can be loaded again afterwards, which runs the load
 * handler anew.
 */
#include "ui/frm_help.h"

namespace pellorin {

const FormDesign& frmHelp::designTable() {
  static const FormDesign kDesign = [] {
    FormDesign d;
    d.name = L"frmHelp";
    d.caption = L"Help";
    d.clientWidth = 6030;
    d.clientHeight = 1095;
    d.border = BorderKind::kFixedDialog;
    d.minButton = false;
    d.maxButton = false;
    d.showInTaskbar = false;
    // In twips, like the sizes: 184 by 250 pixels at 96 DPI.
    d.clientPosition = TwipsPoint{2760, 3750};
    d.controls = {
        {L"OKButton", ControlKind::kCommandButton, L"OK", {4680, 120, 1215, 375}, 0, true, {}},
        {L"Text1", ControlKind::kTextBox, L"", {120, 120, 4335, 855}, 1, false,
         TextBoxFlags{/*multiLine=*/true, /*readOnly=*/true, /*menuBackground=*/true}},
    };
    return d;
  }();
  return kDesign;
}

frmHelp::frmHelp(Runtime& runtime) : Form(designTable()), runtime_(runtime) {
  on(kFormControl, Event::kLoad, [this] { Form_Load(); });
  on(L"OKButton", Event::kClick, [this] { OKButton_Click(); });
}

// The design leaves Text1 empty, so the text must be set on each load; showing a window that is
// already loaded does not repeat it.
void frmHelp::Form_Load() {
  setText(L"Text1",
          L"This application will compact and repair the QuarvelDB database.  "
          L"Please make sure it is installed in the same directory as QuarvelDB.");
}

void frmHelp::OKButton_Click() { runtime_.unload(*this); }

}  // namespace pellorin
