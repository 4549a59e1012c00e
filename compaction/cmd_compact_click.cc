// The steps, each run only after the previous one succeeded:
//  1. sDBname       <- application folder + "\" + "quarveldb.mdb"
//  2. sDBnameTemp   <- application folder + "\" + "quarveldb_temp.mdb"
//  3. sDBnameBackup <- application folder + "\" + "quarveldb_backup.mdb"
//  4. create the engine if it does not exist yet; CheckCompactable(sDBname): a file
//     the engine would refuse ends the run here, so that an earlier backup is never
//     replaced by a database that cannot be compacted
//  5. copy sDBname to sDBnameBackup, replacing an earlier backup
//  6. CompactDatabase(sDBname, sDBnameTemp)
//  7. copy sDBnameTemp to sDBname, replacing the database with its compacted copy;
//     when that fails, the report adds that the database is unchanged and the
//     complete copy stays in sDBnameTemp (kept, not removed: it is the run's
//     result, and removing it would be one more step that can fail)
//  8. delete sDBnameTemp (a temporary file left by an interrupted run is not removed
//     before step 6: the engine replaces it)
//  9. say "Quarvel Database has been compacted." and wait for OK; when the repair
//     lost rows or values, a second line says how many and that the backup keeps
//     the database as it was
// 10. return to the event loop, the window still open
// The folder is asked for anew for each path and used as given: at a drive's root it
// already ends in "\", so the paths carry two backslashes in a row there.
#include "compaction/cmd_compact_click.h"

#include "platform/failure.h"

namespace pellorin {
namespace {

std::wstring counted(uint64_t n, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(n) + L" " + (n == 1 ? one : many);
}

// "Quarvel Database has been compacted.", and what could not be recovered.
std::wstring completionMessage(const CompactLosses& losses) {
  const std::wstring compacted = L"Quarvel Database has been compacted.";
  if (losses.rowsDropped == 0 && losses.valuesNulled == 0) return compacted;
  std::wstring lost = losses.moreRowsUncounted ? L"At least " : L"";
  if (losses.rowsDropped) lost += counted(losses.rowsDropped, L"row", L"rows");
  if (losses.rowsDropped && losses.valuesNulled) lost += L" and ";
  if (losses.valuesNulled) lost += counted(losses.valuesNulled, L"value", L"values");
  return compacted + L"\n" + lost +
         L" could not be recovered; quarveldb_backup.mdb keeps the database as it was.";
}

}  // namespace

void cmdCompact_Click(Runtime& runtime, DBEngineInstance& DBEngine, CompacterPaths form) {
  form.sDBname = runtime.appFolder() + L"\\" + L"quarveldb.mdb";
  form.sDBnameTemp = runtime.appFolder() + L"\\" + L"quarveldb_temp.mdb";
  const std::wstring sDBnameBackup = runtime.appFolder() + L"\\" + L"quarveldb_backup.mdb";
  DBEngine().CheckCompactable(form.sDBname);
  runtime.copyFile(form.sDBname, sDBnameBackup);
  const CompactLosses losses = DBEngine().CompactDatabase(form.sDBname, form.sDBnameTemp);
  try {
    runtime.copyFile(form.sDBnameTemp, form.sDBname);
  } catch (const Failure& failure) {
    throw Failure(failure.number(), failure.description() + L" The database was left unchanged; its complete "
                                                            L"compacted copy is in \"" + form.sDBnameTemp +
                                        L"\", which the next compaction replaces.");
  }
  runtime.deleteFile(form.sDBnameTemp);
  runtime.msgBox(completionMessage(losses));
}

}  // namespace pellorin
