// The check that a written copy holds what its source holds, run on the copy as read
// back from disk before it may replace anything: the same tables, each with the same
// number of rows and the same multiset of rows, every value and long value compared
// byte for byte. Object ids differ between the two by design, so id columns are
// compared through the catalog objects they stand for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/file.h"
#include "jet/page_allocator.h"

namespace jet {

// One entry per table of `source` (catalog order), then one per table only `copy`
// has (rowsIn 0, never matching).
std::vector<CompactedTable> compareDatabases(const Database& source, const Database& copy);

// A read-only view of the first `size` bytes of a file still being written, for
// reading the copy back through the same handle.
std::unique_ptr<ReadableFile> readBack(const WritableFile& file, uint64_t size);

// A read-only view of a copy still in memory, named `path` in failures.
std::unique_ptr<ReadableFile> readImage(const PageAllocator& pages, const std::string& path);

// Rows per table of `source` (by name) counted straight from its pages, apart from
// the reader: the live row slots of every data page whose owner field names the
// table (a page the global map marks free only when the table's owned map lists
// it), less the rows the reader recorded as dropped from those pages. A reader that
// skipped a page or a row without saying so holds fewer rows than this.
std::map<std::string, uint64_t> countSourceRows(const Database& source);

}  // namespace jet
