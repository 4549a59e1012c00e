// libFuzzer target: any bytes, compacted with repair as DBEngine::CompactDatabase
// does, in memory: read (salvaging what is damaged), write the copy, read the copy
// back. A jet::Error before the copy exists is the expected answer to hostile bytes.
// Once a copy is written it must read back undamaged, hold the rows the reading
// found (as many as a count over the source's pages gives) and pass the strict
// check; a copy that does not is a finding (the engine would refuse it with a
// numbered failure, which would hide the fault), as is anything else (a crash, a
// sanitizer report, a hang, an allocation beyond the input's size).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "jet/check.h"
#include "jet/write/compact_errors.h"
#include "jet/write/compactor.h"
#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/error.h"
#include "jet/env/memory_env.h"
#include "jet/test_files.h"
#include "jet/check/verify.h"

namespace {

const char kCopy[] = "/fuzz/copy.mdb";

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "compacted copy unsound: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<jet::Database> source;
  jet::testing::MemoryEnv env({});
  std::unique_ptr<jet::WritableFile> file;
  try {
    source = std::make_unique<jet::Database>(
        jet::Database::open(jet::testing::memoryFile(std::vector<uint8_t>(data, data + size))));
    jet::addCompactErrors(*source);
    file = env.createExclusive(kCopy, kCopy);
    jet::compactDatabase(*source, *file, jet::SortSpace{kCopy, jet::DBEngine::kDefaultSortBudget});
    file->close();
  } catch (const jet::Error&) {
    return 0;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;  // a limit of the writer, which the engine reports as a numbered failure
  }
  try {
    const jet::Database copy = jet::Database::open(env.openForReading(kCopy));
    if (!copy.losses().empty()) finding("the copy reads as damaged: " + copy.losses().front().description);
    for (const jet::CompactedTable& t : jet::compareDigests(jet::digestTables(*source), jet::digestTables(copy)))
      if (!t.digestsMatch) finding("table '" + t.name + "' differs from what the source held");
    for (const auto& [name, count] : jet::countSourceRows(*source)) {
      const jet::Table* table = copy.tableNamed(name);
      if ((table ? table->rowCount() : 0) != count)
        finding("table '" + name + "' holds other than the " + std::to_string(count) + " rows the source's pages hold");
    }
    const std::vector<std::string> problems = jet::checkDatabase(copy, true);
    if (!problems.empty()) finding(problems.front());
  } catch (const jet::Error& e) {
    finding(std::string("the copy cannot be read back: ") + e.description());
  }
  return 0;
}
