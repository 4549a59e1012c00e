// frmCompacter: Pellorin's start-up window, with the Compact button and the File and
// Help menus. It owns the path members the compaction procedure assigns.
#pragma once

#include <string>

#include "compaction/database_engine.h"
#include "platform/default_instance.h"
#include "platform/form.h"
#include "platform/runtime.h"
#include "ui/frm_help.h"

namespace pellorin {

class frmCompacter : public Form {
 public:
  frmCompacter(Runtime& runtime, frmHelpInstance& help, DBEngineInstance& DBEngine);

  static const FormDesign& designTable();

  std::wstring sDBname;
  std::wstring sDBnameTemp;

 private:
  void cmdCompact_Click();
  void mnu_quit_Click();
  void mnu_hlp_Click();

  Runtime& runtime_;
  frmHelpInstance& frmHelp_;
  DBEngineInstance& DBEngine_;
};

using frmCompacterInstance = DefaultInstance<frmCompacter>;

}  // namespace pellorin
