#include "jet/write/table_data_writer.h"

#include <algorithm>
#include <memory>

#include "jet/write/data_page_builder.h"
#include "jet/error.h"
#include "jet/write/index_entries.h"
#include "jet/write/long_value_writer.h"
#include "jet/write/row_writer.h"
#include "jet/write/spill_queue.h"

namespace jet {
namespace {

// Room kept for the Jet 3 jump table growing while long values are moved inline.
constexpr size_t kJumpTableSlack = 8;
// A key-order record: the key, the row's scan position big-endian (so that equal
// keys keep the scan order), then, not compared, the row's source pointer.
constexpr size_t kPositionSize = 4;
constexpr size_t kSourcePointerSize = 5;

const LogicalIndex* primaryKey(const Table& table) {
  for (const LogicalIndex& logical : table.logicalIndexes)
    if (logical.indexType == 1 && logical.realIndex < table.realIndexes.size()) return &logical;
  return nullptr;
}

// The order the copy stores a table's rows in, gone through once per pass: as the
// primary key's entries list them, then the rows without an entry in scan order;
// scan order for a table without a primary key. Only (key, pointer) pairs are
// sorted, and only one bit per row is kept beside them.
class TargetOrder {
  // After each key: the row's pointer, then its scan position, which tells apart
  // rows the repair added with the pointer of the row they were modelled on.
  static constexpr size_t kSortTail = kSourcePointerSize + 4;

 public:
  TargetOrder(const Format& format, const DatabaseHeader& header, const Table& table, RowSource& rows,
              const SortSpace& space)
      : rows_(rows) {
    const LogicalIndex* key = primaryKey(table);
    if (!key) return;
    IndexEntryStats ignored;
    IndexEntryMaker maker(format, header, table, table.realIndexes[key->realIndex], ignored);
    sorter_ = std::make_unique<ExternalSorter>(space, kSortTail);
    std::vector<uint8_t> record;
    rows_.rewind();
    for (uint32_t position = 0; const Row* row = rows_.next(); ++position) {
      bool listed = maker.entry(*row, RowPointer{position >> 8, uint8_t(position & 0xFF)}, record);
      keyed_.push_back(listed);
      if (!listed) continue;
      record.resize(record.size() + kSortTail);
      putRowPointer(&record[record.size() - kSortTail], row->id);
      putU32(&record[record.size() - 4], position);
      sorter_->add(record);
    }
    sorter_->finish();
  }

  template <typename Visit>
  void forEach(const Visit& visit) {
    rows_.rewind();
    if (!sorter_) {
      while (const Row* row = rows_.next()) visit(*row);
      return;
    }
    sorter_->forEach([&](const uint8_t* r, size_t n) {
      const uint8_t* at = r + n - kSortTail;
      visit(rows_.fetch(getRowPointer(at), getU32(at + kSourcePointerSize)));
    });
    rows_.rewind();
    for (size_t position = 0; const Row* row = rows_.next(); ++position)
      if (!keyed_[position]) visit(*row);
  }

  uint64_t sortRuns() const { return sorter_ ? sorter_->runs() : 0; }

 private:
  RowSource& rows_;
  std::unique_ptr<ExternalSorter> sorter_;
  std::vector<bool> keyed_;  // by scan position: the key sort holds the row
};

// What the passes before packing decide for the long values of each row: which stay
// inline (one bit per row and MEMO/OLE column), and the fields of those stored on
// LVAL pages, queued in row order per column.
struct LongValuePlan {
  std::vector<size_t> columns;  // positions in table.columns of the MEMO/OLE columns
  std::vector<bool> keepInline;
  std::vector<std::unique_ptr<SpillQueue>> fields;  // per column; null when the column has no pages

  bool inlined(size_t row, size_t k) const { return keepInline[row * columns.size() + k]; }
};

// Short long values stay inside their row, as long as the row stays within a page.
void chooseInline(const Format& format, const Table& table, TargetOrder& order, LongValuePlan& plan) {
  const size_t limit = maxRowLength(format) - kJumpTableSlack;
  std::vector<Value> fields;
  order.forEach([&](const Row& row) {
    fields.resize(row.values.size());
    for (size_t c = 0; c < fields.size(); ++c) {
      fields[c].null = row.values[c].null;
      if (table.columns[c].longValue())
        fields[c].bytes.assign(fields[c].null ? 0 : kLongValueFieldSize, 0);
      else
        fields[c].bytes = row.values[c].bytes;
    }
    size_t length = writeRow(format, table, fields).size();
    for (size_t k = 0; k < plan.columns.size(); ++k) {
      const Value& value = row.values[plan.columns[k]];
      bool keep = !value.null && value.bytes.size() <= kInlineLongValueLimit &&
                  length + value.bytes.size() <= limit;
      plan.keepInline.push_back(keep);
      if (keep) length += value.bytes.size();
    }
  });
}

// Writes the out-of-line values column by column, so that each column's pages are
// contiguous.
LongValuePlan placeLongValues(const Format& format, const Table& table, TargetOrder& order,
                              PageAllocator& allocator, const SortSpace& space, TableData& out) {
  LongValuePlan plan;
  for (size_t c = 0; c < table.columns.size(); ++c)
    if (table.columns[c].longValue()) plan.columns.push_back(c);
  if (plan.columns.empty()) return plan;
  chooseInline(format, table, order, plan);
  plan.fields.resize(plan.columns.size());
  const SortSpace each{space.beside, space.budget / plan.columns.size()};
  for (const LongValueColumn& list : table.longValueColumns) {
    size_t c = table.columnIndex(list.column);
    size_t k = size_t(std::find(plan.columns.begin(), plan.columns.end(), c) - plan.columns.begin());
    LongValueWriter writer(format, allocator);
    if (k < plan.columns.size()) {
      plan.fields[k] = std::make_unique<SpillQueue>(each, kLongValueFieldSize);
      size_t r = 0;
      order.forEach([&](const Row& row) {
        if (!plan.inlined(r++, k) && !row.values[c].null) plan.fields[k]->push(writer.write(row.values[c].bytes).data());
      });
    }
    writer.close();
    out.longValuePages.push_back(writer.pages());
    out.longValuePagesWithRoom.push_back(writer.pagesWithRoom(kInlineLongValueLimit));
  }
  return plan;
}

// The fields row r stores: its own values, long values inline or as their field.
void storedFields(const Table& table, LongValuePlan& plan, size_t r, const Row& row, std::vector<Value>& fields) {
  fields.resize(row.values.size());
  for (size_t c = 0; c < fields.size(); ++c) {
    fields[c].null = row.values[c].null;
    if (!table.columns[c].longValue()) fields[c].bytes = row.values[c].bytes;
  }
  for (size_t k = 0; k < plan.columns.size(); ++k) {
    size_t c = plan.columns[k];
    const Value& value = row.values[c];
    if (plan.inlined(r, k)) {
      fields[c].bytes = inlineLongValue(value.bytes);
    } else if (value.null) {
      fields[c].bytes.clear();
    } else if (!plan.fields[k]) {
      throw Error(kDamaged, "Column \"" + table.columns[c].name + "\" of table \"" + table.name +
                                "\" has long values but no pages for them. Restore the database from a backup.");
    } else {
      fields[c].bytes.resize(kLongValueFieldSize);
      plan.fields[k]->pop(fields[c].bytes.data());
    }
  }
}

void packRows(const Format& format, const Table& table, TargetOrder& order, LongValuePlan& plan, uint32_t tdefPage,
              PageAllocator& allocator, const RowWritten& written, TableData& out) {
  DataPageBuilder pages(format, allocator, tdefPage);
  std::vector<Value> fields;
  order.forEach([&](const Row& row) {
    storedFields(table, plan, out.rowCount, row, fields);
    std::vector<uint8_t> stored = writeRow(format, table, fields);
    if (stored.size() > maxRowLength(format))
      throw Error(kDamaged, "A row of table \"" + table.name + "\" is longer than a page. Restore the database from a backup.");
    RowPointer at = pages.add(stored);
    ++out.rowCount;
    if (written) written(row, at);
  });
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
  // Half the budget for the key sort, half shared by the queues of long-value fields.
  SortSpace half{space.beside, space.budget / 2};
  TargetOrder order(format, header, table, rows, half);
  out.sortRuns = order.sortRuns();
  LongValuePlan plan = placeLongValues(format, table, order, allocator, half, out);
  packRows(format, table, order, plan, tdefPage, allocator, written, out);
  return out;
}

}  // namespace jet
