// The steps, each run only after the previous one succeeded:
//  1. sDBname       <- application folder + "\" + "quarveldb.mdb"
//  2. sDBnameTemp   <- application folder + "\" + "quarveldb_temp.mdb"
//  3. sDBnameBackup <- application folder + "\" + "quarveldb_backup.mdb"
//  4. copy sDBname to sDBnameBackup, replacing an earlier backup
//  5. create the engine if it does not exist yet; CompactDatabase(sDBname, sDBnameTemp)
//  6. copy sDBnameTemp to sDBname, replacing the database with its compacted copy;
//     when that fails, the report adds that the database is unchanged and the
//     complete copy stays in sDBnameTemp (kept, not removed: it is the run's
//     result, and removing it would be one more step that can fail)
//  7. delete sDBnameTemp (a file left there by an interrupted run is not removed
//     before step 5: the engine replaces it)
//  8. say "Quarvel Database has been compacted." and wait for OK
//  9. return to the event loop, the window still open
// The folder is asked for anew for each path and used as given: at a drive's root it
// already ends in "\", so the paths carry two backslashes in a row there.
#include "compaction/cmd_compact_click.h"

#include "platform/failure.h"

namespace pellorin {

void cmdCompact_Click(Runtime& runtime, DBEngineInstance& DBEngine, CompacterPaths form) {
  form.sDBname = runtime.appFolder() + L"\\" + L"quarveldb.mdb";
  form.sDBnameTemp = runtime.appFolder() + L"\\" + L"quarveldb_temp.mdb";
  const std::wstring sDBnameBackup = runtime.appFolder() + L"\\" + L"quarveldb_backup.mdb";
  runtime.copyFile(form.sDBname, sDBnameBackup);
  DBEngine().CompactDatabase(form.sDBname, form.sDBnameTemp);
  try {
    runtime.copyFile(form.sDBnameTemp, form.sDBname);
  } catch (const Failure& failure) {
    throw Failure(failure.number(), failure.description() + L" The database was left unchanged; its complete "
                                                            L"compacted copy is in \"" + form.sDBnameTemp +
                                        L"\", which the next compaction replaces.");
  }
  runtime.deleteFile(form.sDBnameTemp);
  runtime.msgBox(L"Quarvel Database has been compacted.");
}

}  // namespace pellorin
