#include "jet/table_data_writer.h"

#include <algorithm>

#include "jet/data_page_builder.h"
#include "jet/error.h"
#include "jet/index_entries.h"
#include "jet/long_value_writer.h"
#include "jet/row_writer.h"

namespace jet {
namespace {

// Room kept for the Jet 3 jump table growing while long values are moved inline.
constexpr size_t kJumpTableSlack = 8;
// A sort record is the key followed by the row's scan position, big-endian, so that
// equal keys keep the scan order.
constexpr size_t kPositionSize = 4;

const LogicalIndex* primaryKey(const Table& table) {
  for (const LogicalIndex& logical : table.logicalIndexes)
    if (logical.indexType == 1 && logical.realIndex < table.realIndexes.size()) return &logical;
  return nullptr;
}

// The rows' source pointers in the order the primary key's entries list them; rows
// without an entry follow in scan order. Only (key, pointer) pairs are sorted.
std::vector<RowPointer> primaryKeyOrder(const Format& format, const DatabaseHeader& header, const Table& table,
                                        RowSource& rows, const SortSpace& space, uint64_t& runs) {
  std::vector<RowPointer> scan;
  const LogicalIndex* key = primaryKey(table);
  rows.rewind();
  if (!key) {
    while (const Row* row = rows.next()) scan.push_back(row->id);
    return scan;
  }
  IndexEntryStats ignored;
  IndexEntryMaker maker(format, header, table, table.realIndexes[key->realIndex], ignored);
  ExternalSorter sorter(space);
  std::vector<uint8_t> record;
  while (const Row* row = rows.next()) {
    const uint32_t position = uint32_t(scan.size());
    scan.push_back(row->id);
    if (maker.entry(*row, RowPointer{position >> 8, uint8_t(position & 0xFF)}, record)) sorter.add(record);
  }
  sorter.finish();
  runs += sorter.runs();
  std::vector<bool> placed(scan.size(), false);
  std::vector<RowPointer> ordered;
  ordered.reserve(scan.size());
  sorter.forEach([&](const uint8_t* r, size_t n) {
    uint32_t position = getBE32(r + n - kPositionSize);
    placed[position] = true;
    ordered.push_back(scan[position]);
  });
  for (size_t i = 0; i < scan.size(); ++i)
    if (!placed[i]) ordered.push_back(scan[i]);
  return ordered;
}

// Which long values stay inside their row: short ones, as long as the row stays
// within a page. One flag per row and long-value column (longValueColumnsOf order).
std::vector<bool> chooseInline(const Format& format, const Table& table, const std::vector<size_t>& longColumns,
                               RowSource& rows, const std::vector<RowPointer>& order) {
  std::vector<bool> keep(order.size() * longColumns.size(), false);
  const size_t limit = maxRowLength(format) - kJumpTableSlack;
  std::vector<Value> fields;
  for (size_t r = 0; r < order.size(); ++r) {
    const Row& row = rows.fetch(order[r]);
    fields.resize(row.values.size());
    for (size_t c = 0; c < fields.size(); ++c) {
      fields[c].null = row.values[c].null;
      if (table.columns[c].longValue())
        fields[c].bytes.assign(fields[c].null ? 0 : kLongValueFieldSize, 0);
      else
        fields[c].bytes = row.values[c].bytes;
    }
    size_t length = writeRow(format, table, fields).size();
    for (size_t k = 0; k < longColumns.size(); ++k) {
      const Value& value = row.values[longColumns[k]];
      if (value.null || value.bytes.size() > kInlineLongValueLimit) continue;
      if (length + value.bytes.size() > limit) continue;
      keep[r * longColumns.size() + k] = true;
      length += value.bytes.size();
    }
  }
  return keep;
}

// Long-value fields of the rows, kLongValueFieldSize bytes per row and long-value
// column, for the values stored on LVAL pages.
struct LongValueFields {
  std::vector<size_t> columns;  // positions in table.columns of the MEMO/OLE columns
  std::vector<bool> keepInline;
  std::vector<uint8_t> fields;

  uint8_t* field(size_t row, size_t k) { return &fields[(row * columns.size() + k) * kLongValueFieldSize]; }
  bool inlined(size_t row, size_t k) const { return keepInline[row * columns.size() + k]; }
};

// Writes the out-of-line values column by column, so that each column's pages are
// contiguous.
LongValueFields placeLongValues(const Format& format, const Table& table, RowSource& rows,
                                const std::vector<RowPointer>& order, PageAllocator& allocator, TableData& out) {
  LongValueFields lv;
  for (size_t c = 0; c < table.columns.size(); ++c)
    if (table.columns[c].longValue()) lv.columns.push_back(c);
  if (lv.columns.empty()) return lv;
  lv.keepInline = chooseInline(format, table, lv.columns, rows, order);
  lv.fields.assign(order.size() * lv.columns.size() * kLongValueFieldSize, 0);
  for (const LongValueColumn& list : table.longValueColumns) {
    size_t c = table.columnIndex(list.column);
    size_t k = size_t(std::find(lv.columns.begin(), lv.columns.end(), c) - lv.columns.begin());
    LongValueWriter writer(format, allocator);
    for (size_t r = 0; r < order.size() && k < lv.columns.size(); ++r) {
      if (lv.inlined(r, k)) continue;
      const Row& row = rows.fetch(order[r]);
      if (row.values[c].null) continue;
      std::vector<uint8_t> field = writer.write(row.values[c].bytes);
      std::copy(field.begin(), field.end(), lv.field(r, k));
    }
    writer.close();
    out.longValuePages.push_back(writer.pages());
    out.longValuePagesWithRoom.push_back(writer.pagesWithRoom(kInlineLongValueLimit));
  }
  return lv;
}

bool listed(const Table& table, const Column& column) {
  return std::any_of(table.longValueColumns.begin(), table.longValueColumns.end(),
                     [&](const LongValueColumn& list) { return list.column == column.number; });
}

// The fields row r stores: its own values, long values inline or as their field.
void storedFields(const Table& table, LongValueFields& lv, size_t r, const Row& row, std::vector<Value>& fields) {
  fields.resize(row.values.size());
  for (size_t c = 0; c < fields.size(); ++c) {
    fields[c].null = row.values[c].null;
    if (!table.columns[c].longValue()) fields[c].bytes = row.values[c].bytes;
  }
  for (size_t k = 0; k < lv.columns.size(); ++k) {
    size_t c = lv.columns[k];
    const Value& value = row.values[c];
    if (lv.inlined(r, k)) {
      fields[c].bytes = inlineLongValue(value.bytes);
    } else if (value.null) {
      fields[c].bytes.clear();
    } else if (!listed(table, table.columns[c])) {
      throw Error(kDamaged, "Column \"" + table.columns[c].name + "\" of table \"" + table.name +
                                "\" has long values but no pages for them. Restore the database from a backup.");
    } else {
      fields[c].bytes.assign(lv.field(r, k), lv.field(r, k) + kLongValueFieldSize);
    }
  }
}

void packRows(const Format& format, const Table& table, RowSource& rows, const std::vector<RowPointer>& order,
              LongValueFields& lv, uint32_t tdefPage, PageAllocator& allocator, const RowWritten& written,
              TableData& out) {
  DataPageBuilder pages(format, allocator, tdefPage);
  std::vector<Value> fields;
  out.rowIds.reserve(order.size());
  for (size_t r = 0; r < order.size(); ++r) {
    const Row& row = rows.fetch(order[r]);
    storedFields(table, lv, r, row, fields);
    std::vector<uint8_t> stored = writeRow(format, table, fields);
    if (stored.size() > maxRowLength(format))
      throw Error(kDamaged, "A row of table \"" + table.name + "\" is longer than a page. Restore the database from a backup.");
    out.rowIds.push_back(pages.add(stored));
    if (written) written(row, out.rowIds.back());
  }
  pages.closePage();
  out.dataPages = pages.pages();
  std::vector<Value> empty(table.columns.size());
  out.dataPagesWithRoom = pages.pagesWithRoom(writeRow(format, table, empty).size());
}

}  // namespace

TableData writeTableData(const Format& format, const DatabaseHeader& header, const Table& table, RowSource& rows,
                         uint32_t tdefPage, PageAllocator& allocator, const SortSpace& space,
                         const RowWritten& written) {
  TableData out;
  std::vector<RowPointer> order = primaryKeyOrder(format, header, table, rows, space, out.sortRuns);
  LongValueFields lv = placeLongValues(format, table, rows, order, allocator, out);
  packRows(format, table, rows, order, lv, tdefPage, allocator, written, out);
  return out;
}

}  // namespace jet
