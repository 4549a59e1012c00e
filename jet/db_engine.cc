// DBEngine::CompactDatabase, the engine's one operation:
//  1. open the source read-only (refused while another program writes it);
//  2. remove a partial copy an interrupted run left, and write the compacted copy
//     to a fresh one beside the target page by page as it is built; flush it;
//  3. digest each table of the source (most as the scan at opening read them) and
//     count its rows straight from its pages, then let the source's model go, so
//     that it and the copy's are never in memory together;
//  4. read the copy back through the same handle, compare its digests and counts
//     with the source's and check its structure strictly;
//  5. close it, rename it over the target and flush the folder. Any failure
//     before the rename removes the partial copy and leaves an existing target as
//     it was.
#include "jet/db_engine.h"

#include <filesystem>
#include <map>
#include <memory>
#include <new>

#include "jet/check.h"
#include "jet/write/compact_errors.h"
#include "jet/write/compactor.h"
#include "jet/database.h"
#include "jet/env/heap_retention.h"
#include "jet/error.h"
#include "jet/file.h"
#include "jet/partial_copy.h"
#include "jet/read/progress_file.h"
#include "jet/check/index_check.h"
#include "jet/check/verify.h"

namespace jet {
namespace {

// Progress counts pages of the largest page size, whatever the file's version.
constexpr uint32_t kProgressPage = 4096;

[[noreturn]] void copyFailed(const std::string& source, const std::string& why) {
  throw Error(kDamaged, "The compacted copy of \"" + source + "\" " + why +
                            ". The database was left unchanged; keep using it and report this problem.");
}

// Reads the copy back and accepts it only when it holds the source's rows, as many
// per table as the source's pages hold less those recorded as dropped, and passes
// the strict structural check (indexes in order and complete, every page owned
// exactly once, none free, the catalog consistent).
std::vector<CompactedTable> verifyWritten(const std::string& source, const std::vector<TableDigest>& expected,
                                          const std::map<std::string, uint64_t>& sourceCounts,
                                          const WritableFile& file, uint64_t size, size_t sortBudget,
                                          Progress* progress) {
  std::unique_ptr<Database> copy;
  CopyScan scanned;
  const ProgressFile* verifying = nullptr;
  try {
    auto view = std::make_unique<ProgressFile>(readBack(file, size), kProgressPage, progress, Progress::Stage::kVerifying);
    verifying = view.get();
    copy = std::make_unique<Database>(Database::openWritten(std::move(view), sortBudget, &scanned));
  } catch (const Error& e) {
    // A disk that cannot be read is the disk's failure, reported as such; only what
    // was read back can make the copy itself wrong.
    if (e.number() != kDamaged && e.number() != kUnrecognizedFormat) throw;
    copyFailed(source, std::string("could not be read back (") + e.what() + ")");
  }
  if (!copy->losses().empty()) {
    const CompactLoss& first = copy->losses().front();
    copyFailed(source, "reads back damaged (table '" + first.table + "', " + first.location + ": " + first.description + ")");
  }
  std::vector<TableDigest> written = digestTables(*copy, &scanned.digests);
  std::vector<CompactedTable> tables = compareDigests(expected, written);
  for (const CompactedTable& table : tables)
    if (!table.digestsMatch) copyFailed(source, "does not hold the same rows in table \"" + table.name + "\"");
  for (const auto& [name, count] : sourceCounts) {
    uint64_t held = 0;
    for (const TableDigest& table : written)
      if (table.name == name) held = table.rows;
    if (held != count) {
      copyFailed(source, "holds " + std::to_string(held) + " rows of table \"" + name + "\" where the source holds " +
                             std::to_string(count));
    }
  }
  std::vector<std::string> problems = checkDatabase(*copy, true, scanned.keys);
  if (!problems.empty()) copyFailed(source, "failed the structural check (" + problems.front() + ")");
  verifying->finish();
  return tables;
}

// Writes the copy. A limit of the writer (a structure it cannot place) is reported as
// a numbered failure like any other, never as a crash of the program. The copy is
// flushed once, before it replaces the target: the read-back reads what was
// written while the disk catches up.
CompactReport buildCopy(const Database& database, WritableFile& file, const SortSpace& space) {
  try {
    return compactDatabase(database, file, space);
  } catch (const Error& e) {
    // The writer's layers know tables and pages, not files: name the database here.
    if (std::string(e.description()).find(database.path()) != std::string::npos) throw;
    throw Error(e.number(), "\"" + database.path() + "\": " + e.description());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(kDamaged, "A compacted copy of \"" + database.path() + "\" could not be built (" + e.what() +
                              "). The database was left unchanged; keep using it and report this problem.");
  }
}

// The copy replaces its target, so a target that is the source itself would
// overwrite the one file the engine promises never to write.
void refuseSourceAsTarget(const std::string& source, const std::string& target) {
  std::error_code ec;
  if (!std::filesystem::equivalent(std::filesystem::u8path(source), std::filesystem::u8path(target), ec)) return;
  throw Error(kPermissionDenied, "The compacted copy of \"" + source +
                                     "\" cannot be written over the database itself. Choose another target file.");
}

// Running out of memory says nothing about the database: it is reported as such,
// wherever in the work an allocation failed.
[[noreturn]] void outOfMemory(const std::string& source) {
  throw Error(kOutOfMemory, "There is not enough memory to compact \"" + source +
                                "\". The database was left unchanged; close other programs and try again.");
}

CompactReport compact(FileEnv& env, size_t sortBudget, const std::string& source, const std::string& target,
                      Progress* progress) {
  std::unique_ptr<WritableFile> copy;
  CompactReport report;
  std::vector<TableDigest> expected;
  std::map<std::string, uint64_t> sourceCounts;
  try {
    {
      auto file = std::make_unique<ProgressFile>(env.openForReading(source), kProgressPage, progress,
                                                 Progress::Stage::kReading);
      const ProgressFile& reading = *file;
      ScanDigests scanned;
      Database database =
          Database::open(std::move(file), target, sortBudget, nullptr, Progress::Stage::kReading, &scanned);
      refuseSourceAsTarget(source, target);
      addCompactErrors(database);
      copy = createPartialCopy(env, target);
      reading.setStage(Progress::Stage::kWriting);
      report = buildCopy(database, *copy, SortSpace{target, sortBudget});
      expected = digestTables(database, &scanned);
      sourceCounts = countSourceRows(database);
      report.losses = database.takeLosses();  // not copied: a damaged database may have many
      reading.finish();
    }  // the source's model goes before the copy is read back
    report.tables = verifyWritten(source, expected, sourceCounts, *copy, report.bytesAfter, sortBudget, progress);
  } catch (...) {
    discardPartialCopy(env, std::move(copy), target);
    throw;
  }
  commitPartialCopy(env, std::move(copy), target);
  return report;
}

}  // namespace

DBEngine::DBEngine(FileEnv& env) : env_(env) { limitHeapRetention(); }

void DBEngine::CheckCompactable(const std::string& source) {
  try {
    Database::openSchema(env_.openForReading(source));
  } catch (const std::bad_alloc&) {
    outOfMemory(source);
  }
}

CompactReport DBEngine::CompactDatabase(const std::string& source, const std::string& target, Progress* progress) {
  try {
    return compact(env_, sortBudget_, source, target, progress);
  } catch (const std::bad_alloc&) {
    outOfMemory(source);
  }
}

}  // namespace jet
