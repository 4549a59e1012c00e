#include "jet/table_data_writer.h"

#include <algorithm>
#include <memory>

#include "jet/data_page_builder.h"
#include "jet/error.h"
#include "jet/index_entries.h"
#include "jet/long_value_writer.h"
#include "jet/row_writer.h"

namespace jet {
namespace {

// Room kept for the Jet 3 jump table growing while long values are moved inline.
constexpr size_t kJumpTableSlack = 8;

// A row pointer that encodes position i, so that sorting entries by row keeps the
// scan order among equal keys.
RowPointer positionId(size_t i) { return RowPointer{uint32_t(i >> 8), uint8_t(i & 0xFF)}; }

uint32_t positionOf(RowPointer id) { return (id.page << 8) | id.row; }

const LogicalIndex* primaryKey(const Table& table) {
  for (const LogicalIndex& logical : table.logicalIndexes)
    if (logical.indexType == 1 && logical.realIndex < table.realIndexes.size()) return &logical;
  return nullptr;
}

// Orders rows as the primary key's entries list them; rows without an entry follow in
// their existing order.
std::vector<Row> primaryKeyOrder(const Format& format, const DatabaseHeader& header, const Table& table,
                                 std::vector<Row> rows) {
  const LogicalIndex* key = primaryKey(table);
  if (!key) return rows;
  std::vector<RowPointer> positions;
  for (size_t i = 0; i < rows.size(); ++i) positions.push_back(positionId(i));
  IndexEntryStats ignored;
  std::vector<IndexEntry> entries =
      targetIndexEntries(format, header, table, table.realIndexes[key->realIndex], rows, positions, ignored);
  std::vector<bool> placed(rows.size(), false);
  std::vector<Row> ordered;
  ordered.reserve(rows.size());
  for (const IndexEntry& entry : entries) {
    uint32_t i = positionOf(entry.row);
    if (i >= rows.size() || placed[i]) continue;
    placed[i] = true;
    ordered.push_back(std::move(rows[i]));
  }
  for (size_t i = 0; i < rows.size(); ++i)
    if (!placed[i]) ordered.push_back(std::move(rows[i]));
  return ordered;
}

// Decides, per row and column, which long values stay inside the row: short ones, as
// long as the row stays within a page.
std::vector<std::vector<bool>> chooseInline(const Format& format, const Table& table, const std::vector<Row>& rows) {
  std::vector<std::vector<bool>> keep(rows.size(), std::vector<bool>(table.columns.size(), false));
  const size_t limit = maxRowLength(format) - kJumpTableSlack;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<Value> fields = rows[r].values;
    for (size_t c = 0; c < fields.size(); ++c)
      if (table.columns[c].longValue() && !fields[c].null) fields[c].bytes.assign(kLongValueFieldSize, 0);
    size_t length = writeRow(format, table, fields).size();
    for (size_t c = 0; c < fields.size(); ++c) {
      const Value& value = rows[r].values[c];
      if (!table.columns[c].longValue() || value.null || value.bytes.size() > kInlineLongValueLimit) continue;
      if (length + value.bytes.size() > limit) continue;
      keep[r][c] = true;
      length += value.bytes.size();
    }
  }
  return keep;
}

std::vector<uint32_t> pagesWithRoom(const Format& format, const PageAllocator& allocator,
                                    const std::vector<uint32_t>& pages, size_t rowLength) {
  std::vector<uint32_t> room;
  for (uint32_t page : pages)
    if (rowFits(format, allocator.page(page), rowLength)) room.push_back(page);
  return room;
}

// The fields the rows store: long values inline or as fields pointing at their
// column's own LVAL pages, written column by column so that each column's pages are
// contiguous.
std::vector<std::vector<Value>> placeLongValues(const Format& format, const Table& table, PageAllocator& allocator,
                                                TableData& out) {
  std::vector<std::vector<bool>> keepInline = chooseInline(format, table, out.rows);
  // Long values are read from the rows, not copied into the fields first: they are
  // most of a large table's bytes.
  std::vector<std::vector<Value>> fields;
  for (const Row& row : out.rows) {
    fields.push_back(row.values);
    for (size_t c = 0; c < table.columns.size(); ++c)
      if (table.columns[c].longValue()) fields.back()[c].bytes.clear();
  }
  for (const LongValueColumn& list : table.longValueColumns) {
    size_t c = table.columnIndex(list.column);
    LongValueWriter writer(format, allocator);
    for (size_t r = 0; r < out.rows.size() && c < table.columns.size(); ++r) {
      if (fields[r][c].null || keepInline[r][c]) continue;
      fields[r][c].bytes = writer.write(out.rows[r].values[c].bytes);
    }
    out.longValuePages.push_back(writer.pages());
    out.longValuePagesWithRoom.push_back(pagesWithRoom(format, allocator, writer.pages(), kInlineLongValueLimit));
  }
  for (size_t c = 0; c < table.columns.size(); ++c) {
    if (!table.columns[c].longValue()) continue;
    bool listed = std::any_of(table.longValueColumns.begin(), table.longValueColumns.end(),
                              [&](const LongValueColumn& list) { return list.column == table.columns[c].number; });
    for (size_t r = 0; r < fields.size(); ++r) {
      if (keepInline[r][c]) {
        fields[r][c].bytes = inlineLongValue(out.rows[r].values[c].bytes);
      } else if (!listed && !fields[r][c].null) {
        throw Error(kDamaged, "Column \"" + table.columns[c].name + "\" of table \"" + table.name +
                                  "\" has long values but no pages for them. Restore the database from a backup.");
      }
    }
  }
  return fields;
}

void packRows(const Format& format, const Table& table, const std::vector<std::vector<Value>>& fields,
              uint32_t tdefPage, PageAllocator& allocator, TableData& out) {
  DataPageBuilder pages(format, allocator, tdefPage);
  for (const std::vector<Value>& row : fields) {
    std::vector<uint8_t> stored = writeRow(format, table, row);
    if (stored.size() > maxRowLength(format))
      throw Error(kDamaged, "A row of table \"" + table.name + "\" is longer than a page. Restore the database from a backup.");
    out.rowIds.push_back(pages.add(stored));
  }
  out.dataPages = pages.pages();
  std::vector<Value> empty(table.columns.size());
  out.dataPagesWithRoom = pagesWithRoom(format, allocator, out.dataPages, writeRow(format, table, empty).size());
}

}  // namespace

TableData writeTableData(const Format& format, const DatabaseHeader& header, const Table& table,
                         std::vector<Row> rows, uint32_t tdefPage, PageAllocator& allocator) {
  TableData out;
  out.rows = primaryKeyOrder(format, header, table, std::move(rows));
  packRows(format, table, placeLongValues(format, table, allocator, out), tdefPage, allocator, out);
  return out;
}

}  // namespace jet
