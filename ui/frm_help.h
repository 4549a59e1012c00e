// frmHelp: the help window, two sentences on what Pellorin does and where it
// belongs. Opened from the main window's Help menu, beside it and independent of it.
#pragma once

#include <string>

#include "platform/default_instance.h"
#include "platform/form.h"
#include "platform/runtime.h"

namespace pellorin {

class frmHelp : public Form {
 public:
  explicit frmHelp(Runtime& runtime);

  static const FormDesign& designTable();

 private:
  void Form_Load();
  void OKButton_Click();

  Runtime& runtime_;
};

using frmHelpInstance = DefaultInstance<frmHelp>;

}  // namespace pellorin
