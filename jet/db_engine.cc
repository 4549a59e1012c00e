// DBEngine::CompactDatabase, the engine's one operation:
//  1. open the source read-only (refused while another program writes it);
//  2. build the compacted copy in memory;
//  3. write it to a temporary sibling of the target and flush it;
//  4. read it back through the same handle, compare it with the source and check
//     its structure strictly;
//  5. rename it over the target. Any failure before 5 removes the temporary and
//     leaves an existing target as it was.
#include "jet/db_engine.h"

#include <filesystem>
#include <memory>

#include "jet/check.h"
#include "jet/compact_errors.h"
#include "jet/compactor.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/file.h"
#include "jet/verify.h"

namespace jet {
namespace {

void writeImage(const CompactedImage& image, WritableFile& file, Progress* progress) {
  const PageAllocator& pages = image.pages;
  for (uint32_t n = 0; n < pages.pageCount(); ++n) {
    file.write(uint64_t(n) * pages.pageSize(), pages.page(n).data(), pages.pageSize());
    if (progress) progress->advance(Progress::Stage::kWriting, n + 1, pages.pageCount());
  }
  file.sync();
}

[[noreturn]] void copyFailed(const Database& source, const std::string& why) {
  throw Error(kDamaged, "The compacted copy of \"" + source.path() + "\" " + why +
                            ". The database was left unchanged; keep using it and report this problem.");
}

// Reads the copy back and accepts it only when it holds the source's rows, as many
// per table as the source's pages hold less those recorded as dropped, and passes
// the strict structural check (indexes in order and complete, every page owned
// exactly once, none free, the catalog consistent).
std::vector<CompactedTable> verifyCopy(const Database& source, std::unique_ptr<ReadableFile> file) {
  std::unique_ptr<Database> copy;
  try {
    copy = std::make_unique<Database>(Database::open(std::move(file)));
  } catch (const Error& e) {
    copyFailed(source, std::string("could not be read back (") + e.what() + ")");
  }
  if (!copy->losses().empty()) copyFailed(source, "reads back damaged (" + copy->losses().front().description + ")");
  std::vector<CompactedTable> tables = compareDatabases(source, *copy);
  for (const CompactedTable& table : tables)
    if (!table.digestsMatch) copyFailed(source, "does not hold the same rows in table \"" + table.name + "\"");
  for (const auto& [name, count] : countSourceRows(source)) {
    const Table* table = copy->tableNamed(name);
    uint64_t held = table ? table->rows.size() : 0;
    if (held != count) {
      copyFailed(source, "holds " + std::to_string(held) + " rows of table \"" + name + "\" where the source holds " +
                             std::to_string(count));
    }
  }
  std::vector<std::string> problems = checkDatabase(*copy, true);
  if (!problems.empty()) copyFailed(source, "failed the structural check (" + problems.front() + ")");
  return tables;
}

// Builds the copy in memory. A limit of the writer (a structure it cannot place) is
// reported as a numbered failure like any other, never as a crash of the program.
CompactedImage buildCopy(const Database& database) {
  try {
    return compactDatabase(database);
  } catch (const Error& e) {
    // The writer's layers know tables and pages, not files: name the database here.
    if (std::string(e.description()).find(database.path()) != std::string::npos) throw;
    throw Error(e.number(), "\"" + database.path() + "\": " + e.description());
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

}  // namespace

void DBEngine::CheckCompactable(const std::string& source) {
  Database database = Database::open(source);
  addCompactErrors(database);
  CompactedImage image = buildCopy(database);
  verifyCopy(database, readImage(image.pages, source));
}

CompactReport DBEngine::CompactDatabase(const std::string& source, const std::string& target, Progress* progress) {
  Database database = Database::open(source);
  refuseSourceAsTarget(source, target);
  addCompactErrors(database);
  CompactedImage image = buildCopy(database);
  image.report.losses = database.losses();
  std::unique_ptr<WritableFile> temp = createTemporarySibling(target);
  try {
    writeImage(image, *temp, progress);
    image.pages = PageAllocator(image.pages.pageSize());  // on disk now; the read-back needs the room
    image.report.tables = verifyCopy(database, readBack(*temp, image.report.bytesAfter));
  } catch (...) {
    discardTemporary(std::move(temp));
    throw;
  }
  commitTemporary(std::move(temp), target);
  return image.report;
}

}  // namespace jet
