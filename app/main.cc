// Pellorin.exe: puts the program together (the Windows runtime, the default
// instances of the two windows and the database engine) and runs it from its
// start-up window, frmCompacter.
#include <windows.h>

#include <memory>

#include "app/jet_database_engine.h"
#include "platform/win32/win32_runtime.h"
#include "resources/resource_ids.h"
#include "resources/version.h"
#include "ui/frm_compacter.h"
#include "ui/frm_help.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace pellorin;
  Win32Runtime runtime(instance, PELLORIN_WIDE(PELLORIN_TITLE), PELLORIN_ICON);
  DBEngineInstance DBEngine([&] { return createJetDatabaseEngine(runtime); });
  frmHelpInstance help([&] { return std::make_unique<frmHelp>(runtime); });
  frmCompacterInstance compacter(
      [&] { return std::make_unique<frmCompacter>(runtime, help, DBEngine); });
  return runtime.run(compacter());
}
