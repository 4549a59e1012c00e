// Writes one table's rows for the copy: ordered by primary key where the table has
// one (else kept in scan order), long values that do not stay inside their row placed
// on their column's LVAL pages, then the rows packed onto as few data pages as they
// fit. Everything a later step needs (where each row went, which pages hold what)
// comes back in TableData.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/coding.h"
#include "jet/database.h"
#include "jet/page_allocator.h"

namespace jet {

struct TableData {
  std::vector<Row> rows;            // in target order; Row::id still the source slot
  std::vector<RowPointer> rowIds;   // where rows[i] lives in the copy
  std::vector<uint32_t> dataPages;  // in order
  std::vector<uint32_t> dataPagesWithRoom;
  std::vector<std::vector<uint32_t>> longValuePages;  // parallel to table.longValueColumns
  std::vector<std::vector<uint32_t>> longValuePagesWithRoom;
};

// Writes `rows` (the source table's live rows with object ids already rewritten) for
// the table whose definition the copy keeps at `tdefPage`. Throws kDamaged when a row
// cannot be stored in one page.
TableData writeTableData(const Format& format, const DatabaseHeader& header, const Table& table,
                         std::vector<Row> rows, uint32_t tdefPage, PageAllocator& allocator);

}  // namespace jet
