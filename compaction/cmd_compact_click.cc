// The steps, each run only after the previous one succeeded:
//  1. sDBname       <- application folder + "\" + "quarveldb.mdb"
//  2. sDBnameTemp   <- application folder + "\" + "quarveldb_temp.mdb"
//  3. sDBnameBackup <- application folder + "\" + "quarveldb_backup.mdb"
//  4. copy sDBname to sDBnameBackup, replacing an earlier backup
//  5. create the engine if it does not exist yet; CompactDatabase(sDBname, sDBnameTemp)
//  6. copy sDBnameTemp to sDBname, replacing the database with its compacted copy
//  7. delete sDBnameTemp (a temporary file left by an interrupted run is not removed
//     before step 5: the engine replaces it)
//  8. say "Quarvel Database has been compacted." and wait for OK
//  9. return to the event loop, the window still open
// The folder is asked for anew for each path and used as given: at a drive's root it
// already ends in "\", so the paths carry two backslashes in a row there.
#include "compaction/cmd_compact_click.h"

namespace pellorin {

void cmdCompact_Click(Runtime& runtime, DBEngineInstance& DBEngine, CompacterPaths form) {
  form.sDBname = runtime.appFolder() + L"\\" + L"quarveldb.mdb";
  form.sDBnameTemp = runtime.appFolder() + L"\\" + L"quarveldb_temp.mdb";
  const std::wstring sDBnameBackup = runtime.appFolder() + L"\\" + L"quarveldb_backup.mdb";
  runtime.copyFile(form.sDBname, sDBnameBackup);
  DBEngine().CompactDatabase(form.sDBname, form.sDBnameTemp);
  runtime.copyFile(form.sDBnameTemp, form.sDBname);
  runtime.deleteFile(form.sDBnameTemp);
  runtime.msgBox(L"Quarvel Database has been compacted.");
}

}  // namespace pellorin
