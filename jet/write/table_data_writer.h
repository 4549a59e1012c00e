// Writes one table's rows for the copy: ordered by primary key where the table has
// one (else kept in scan order) and packed onto as few data pages as they fit, each
// long value that does not stay inside its row placed on its column's LVAL pages as
// the row is written. The rows come one at a time from a RowSource, in one pass, or
// two where the rows must first be sorted by key: between them only the sorted (key,
// pointer) pairs, spilled beside the target past the budget, and a bit per row are
// kept. Which pages hold what comes back in TableData; where each row went is told to
// the caller as it is written. With two cores at hand, rows are stored, and told of,
// on threads of their own while the next are read (row_pipeline.h); the copy is the
// same byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "jet/format/coding.h"
#include "jet/database.h"
#include "jet/write/external_sorter.h"
#include "jet/write/page_allocator.h"
#include "jet/row_source.h"

namespace jet {

struct TableData {
  uint32_t rowCount = 0;
  std::vector<uint32_t> dataPages;  // in order
  std::vector<uint32_t> dataPagesWithRoom;
  std::vector<std::vector<uint32_t>> longValuePages;  // parallel to table.longValueColumns
  std::vector<std::vector<uint32_t>> longValuePagesWithRoom;
  uint64_t sortRuns = 0;  // runs the primary-key sort spilled
};

// Told of each row once it is stored (values as the source gives them, Row::id the
// source slot) and where it lives in the copy, in the order the rows are written,
// on a thread of its own where rows are stored on threads.
using RowWritten = std::function<void(const Row& row, RowPointer at)>;

// Writes the rows of `rows` (the source table's live rows with object ids already
// rewritten) for the table whose definition the copy keeps at `tdefPage`. The
// primary-key sort takes `space`. Throws kDamaged when a row cannot be stored in
// one page.
TableData writeTableData(const Format& format, const DatabaseHeader& header, const Table& table, RowSource& rows,
                         uint32_t tdefPage, PageAllocator& allocator, const SortSpace& space,
                         const RowWritten& written = nullptr);

}  // namespace jet
