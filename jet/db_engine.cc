// DBEngine::CompactDatabase, the engine's one operation:
//  1. open the source read-only (refused while another program writes it);
//  2. build the compacted copy in memory;
//  3. write it to a temporary sibling of the target and flush it;
//  4. read it back through the same handle and compare it with the source;
//  5. rename it over the target. Any failure before 5 removes the temporary and
//     leaves an existing target as it was.
#include "jet/db_engine.h"

#include <filesystem>

#include "jet/compactor.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/file.h"
#include "jet/verify.h"

namespace jet {
namespace {

void writeImage(const CompactedImage& image, WritableFile& file) {
  const PageAllocator& pages = image.pages;
  for (uint32_t n = 0; n < pages.pageCount(); ++n)
    file.write(uint64_t(n) * pages.pageSize(), pages.page(n).data(), pages.pageSize());
  file.sync();
}

std::vector<CompactedTable> verifyWritten(const Database& source, const WritableFile& file, uint64_t size) {
  std::vector<CompactedTable> tables;
  try {
    Database copy = Database::open(readBack(file, size));
    tables = compareDatabases(source, copy);
  } catch (const Error& e) {
    throw Error(kDamaged, "The compacted copy of \"" + source.path() + "\" could not be read back (" + e.what() +
                              "). The database was left unchanged; keep using it and report this problem.");
  }
  for (const CompactedTable& table : tables)
    if (!table.digestsMatch)
      throw Error(kDamaged, "The compacted copy of \"" + source.path() + "\" does not hold the same rows in table \"" +
                                table.name + "\". The database was left unchanged; keep using it and report this problem.");
  return tables;
}

// Builds the copy in memory. A limit of the writer (a structure it cannot place) is
// reported as a numbered failure like any other, never as a crash of the program.
CompactedImage buildCopy(const Database& database) {
  try {
    return compactDatabase(database);
  } catch (const Error&) {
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

}  // namespace

CompactReport DBEngine::CompactDatabase(const std::string& source, const std::string& target) {
  Database database = Database::open(source);
  refuseSourceAsTarget(source, target);
  CompactedImage image = buildCopy(database);
  std::unique_ptr<WritableFile> temp = createTemporarySibling(target);
  try {
    writeImage(image, *temp);
    image.pages = PageAllocator(image.pages.pageSize());  // on disk now; the read-back needs the room
    image.report.tables = verifyWritten(database, *temp, image.report.bytesAfter);
  } catch (...) {
    discardTemporary(std::move(temp));
    throw;
  }
  commitTemporary(std::move(temp), target);
  return image.report;
}

}  // namespace jet
