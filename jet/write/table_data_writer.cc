#include "jet/write/table_data_writer.h"

#include <algorithm>
#include <functional>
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

// A row as a pass over the rows sees it, with its position in scan order.
using ScanVisit = std::function<void(const Row& row, uint32_t position)>;

// The order the copy stores a table's rows in, gone through once per pass: as the
// primary key's entries list them, then the rows without an entry in scan order;
// scan order for a table without a primary key. Only (key, pointer) pairs are
// sorted, and only one bit per row is kept beside them. Making the order of a keyed
// table is a pass in scan order; `first` (when set) is told of each row in it,
// without its long values, and gets that pass for a table without a key, or one
// whose rows already stand in key order, too.
class TargetOrder {
  // After each key: the row's pointer, then its scan position, which tells apart
  // rows the repair added with the pointer of the row they were modelled on.
  static constexpr size_t kSortTail = kSourcePointerSize + 4;

 public:
  TargetOrder(const DatabaseHeader& header, const Table& table, RowSource& rows,
              const SortSpace& space, const ScanVisit& first)
      : rows_(rows) {
    const LogicalIndex* key = table.primaryKey();
    rows_.setLongValueNeed(LongValueNeed::upToBytes(0));
    rows_.rewind();
    if (takesScanOrder(table)) {
      if (first)
        for (uint32_t position = 0; const Row* row = rows_.next(); ++position) first(*row, position);
      return;
    }
    IndexEntryStats ignored;
    // Rows whose key comes from the source wait for it beside the sort.
    const SortSpace half{space.beside, space.budget / 2};
    const bool carried = indexKeysCarried(table, table.realIndexes[key->realIndex]);
    IndexEntryMaker maker(header, table, table.realIndexes[key->realIndex],
                          std::make_unique<CarriedKeyReader>(table, key->realIndex), half, ignored);
    sorter_ = std::make_unique<ExternalSorter>(carried ? half : space, kSortTail);
    std::vector<uint8_t> record, previous;
    bool inScanOrder = true;  // every row has a key, each after the one before
    auto sort = [&](std::vector<uint8_t>& entry, RowPointer source, uint32_t position) {
      entry.resize(entry.size() + kSortTail);
      putRowPointer(&entry[entry.size() - kSortTail], source);
      putU32(&entry[entry.size() - 4], position);
      sorter_->add(entry);
    };
    for (uint32_t position = 0; const Row* row = rows_.next(); ++position) {
      if (first) first(*row, position);
      const IndexEntryMaker::Made made = maker.entry(*row, positionPointer(position), record);
      keyed_.push_back(made != IndexEntryMaker::Made::kNone);
      if (made != IndexEntryMaker::Made::kEntry) {
        inScanOrder = false;
        continue;
      }
      // The compared part ends in the position, so no two keys are equal.
      if (inScanOrder && position > 0 &&
          !std::lexicographical_compare(previous.begin(), previous.end(), record.begin(), record.end())) {
        inScanOrder = false;
      }
      if (inScanOrder) previous = record;
      sort(record, row->id, position);
    }
    maker.finish([&](std::vector<uint8_t>& entry, RowPointer source) {
      const uint8_t* at = &entry[entry.size() - kIndexRowPointerSize];
      sort(entry, source, getBE24(at) << 8 | at[3]);
    });
    // Rows already in key order (a table compacted before, rows added in key order)
    // are gone through as they are scanned, page after page, with no sort.
    spilledRuns_ = sorter_->runs();
    if (inScanOrder) {
      sorter_.reset();
    } else {
      sorter_->finish();
    }
  }

  // Where the key sort puts the row at `position`: its target pointer stands for it.
  static RowPointer positionPointer(uint32_t position) { return RowPointer{position >> 8, uint8_t(position & 0xFF)}; }

  // Whether the rows are gone through as the pages give them, known before any
  // pass: a table without a key, or one whose rows the scan at opening found in key
  // order (read/key_order.h), unless the repair added rows after them.
  static bool takesScanOrder(const Table& table) {
    return table.primaryKey() == nullptr || (table.rowsInKeyOrder && table.heldRows.empty());
  }

  // Goes through the rows with the long values `need` names.
  void forEach(const LongValueNeed& need, const ScanVisit& visit) {
    rows_.setLongValueNeed(need);
    rows_.rewind();
    if (!sorter_) {
      for (uint32_t position = 0; const Row* row = rows_.next(); ++position) visit(*row, position);
      return;
    }
    sorter_->forEach([&](const uint8_t* r, size_t n) {
      const uint8_t* at = r + n - kSortTail;
      const uint32_t position = getU32(at + kSourcePointerSize);
      visit(rows_.fetch(getRowPointer(at), position), position);
    });
    rows_.rewind();
    for (uint32_t position = 0; const Row* row = rows_.next(); ++position)
      if (!keyed_[position]) visit(*row, position);
  }

  uint64_t sortRuns() const { return sorter_ ? sorter_->runs() : spilledRuns_; }

 private:
  RowSource& rows_;
  std::unique_ptr<ExternalSorter> sorter_;  // null when the rows are gone through in scan order
  uint64_t spilledRuns_ = 0;
  std::vector<bool> keyed_;  // by scan position: the key sort holds the row
};

// What the passes before packing decide for the long values of each row: which stay
// inline (one bit per row, by scan position, and MEMO/OLE column), and the fields of
// those stored on LVAL pages, queued in row order per column.
struct LongValuePlan {
  std::vector<size_t> columns;  // positions in table.columns of the MEMO/OLE columns
  std::vector<bool> keepInline;
  std::vector<std::unique_ptr<SpillQueue>> fields;  // per column; null when the column has no pages

  explicit LongValuePlan(const Table& table) {
    for (size_t c = 0; c < table.columns.size(); ++c)
      if (table.columns[c].longValue()) columns.push_back(c);
  }
  bool inlined(uint32_t position, size_t k) const { return keepInline[size_t(position) * columns.size() + k]; }
};

// A row being stored: its fields point at the values read, but for the MEMO/OLE
// columns, whose fields are made here (one per column of LongValuePlan::columns).
struct StoredRow {
  RowFields fields;
  std::vector<Value> longFields;
  std::vector<uint8_t> bytes;

  void point(const Row& row, const LongValuePlan& plan) {
    fields.resize(row.values.size());
    for (size_t c = 0; c < fields.size(); ++c) fields[c] = &row.values[c];
    longFields.resize(plan.columns.size());
    for (size_t k = 0; k < plan.columns.size(); ++k) {
      longFields[k].null = row.values[plan.columns[k]].null;
      fields[plan.columns[k]] = &longFields[k];
    }
  }
};

// Short long values stay inside their row, as long as the row stays within a page.
// Rows come in scan order, so the bits are kept by scan position.
void chooseInline(const Format& format, const Table& table, const Row& row, StoredRow& stored, LongValuePlan& plan) {
  const size_t limit = maxRowLength(format) - kJumpTableSlack;
  stored.point(row, plan);
  for (Value& field : stored.longFields) field.bytes.assign(field.null ? 0 : kLongValueFieldSize, 0);
  writeRowInto(format, table, stored.fields, stored.bytes);
  size_t length = stored.bytes.size();
  for (size_t k = 0; k < plan.columns.size(); ++k) {
    const Value& value = row.values[plan.columns[k]];
    const size_t size = longValueSize(value);
    bool keep = !value.null && size <= kInlineLongValueLimit && length + size <= limit;
    plan.keepInline.push_back(keep);
    if (keep) length += size;
  }
}

// Writes the out-of-line values column by column, so that each column's pages are
// contiguous. `choose`, when given, makes the inline choice of each row on the
// first of these passes (rows in scan order), or on a pass of its own where the
// list names no MEMO/OLE column.
void placeLongValues(const Format& format, const Table& table, TargetOrder& order, PageAllocator& allocator,
                     const SortSpace& space, LongValuePlan& plan, TableData& out, const ScanVisit& choose) {
  // Every entry of the definition's long-value list gets its pages, none when no
  // MEMO/OLE column of the table is the one it names (a damaged definition).
  plan.fields.resize(plan.columns.size());
  const SortSpace each{space.beside, space.budget / std::max<size_t>(plan.columns.size(), 1)};
  bool chosen = !choose;
  for (const LongValueColumn& list : table.longValueColumns) {
    size_t c = table.columnIndex(list.column);
    size_t k = size_t(std::find(plan.columns.begin(), plan.columns.end(), c) - plan.columns.begin());
    LongValueWriter writer(format, allocator);
    if (k < plan.columns.size()) {
      plan.fields[k] = std::make_unique<SpillQueue>(each, kLongValueFieldSize);
      order.forEach(LongValueNeed::ofColumn(c), [&](const Row& row, uint32_t position) {
        if (!chosen) choose(row, position);
        if (!plan.inlined(position, k) && !row.values[c].null) plan.fields[k]->push(writer.write(row.values[c].bytes).data());
      });
      chosen = true;
    }
    writer.close();
    out.longValuePages.push_back(writer.pages());
    out.longValuePagesWithRoom.push_back(writer.pagesWithRoom(kInlineLongValueLimit));
  }
  if (!chosen) order.forEach(LongValueNeed::upToBytes(0), choose);
}

// The fields the row at scan position r stores: its own values, long values inline
// or as their field.
void storedFields(const Table& table, LongValuePlan& plan, uint32_t r, const Row& row, StoredRow& stored) {
  stored.point(row, plan);
  for (size_t k = 0; k < plan.columns.size(); ++k) {
    size_t c = plan.columns[k];
    const Value& value = row.values[c];
    std::vector<uint8_t>& field = stored.longFields[k].bytes;
    if (plan.inlined(r, k)) {
      field = inlineLongValue(value.bytes);
    } else if (value.null) {
      field.clear();
    } else if (!plan.fields[k]) {
      throw Error(kDamaged, "Column \"" + table.columns[c].name + "\" of table \"" + table.name +
                                "\" has long values but no pages for them. Restore the database from a backup.");
    } else {
      field.resize(kLongValueFieldSize);
      plan.fields[k]->pop(field.data());
    }
  }
}

void packRows(const Format& format, const Table& table, TargetOrder& order, LongValuePlan& plan, uint32_t tdefPage,
              PageAllocator& allocator, const RowWritten& written, TableData& out) {
  DataPageBuilder pages(format, allocator, tdefPage);
  StoredRow stored;
  // The values kept inline are the short ones; the others are queued as fields.
  order.forEach(LongValueNeed::upToBytes(kInlineLongValueLimit), [&](const Row& row, uint32_t position) {
    storedFields(table, plan, position, row, stored);
    writeRowInto(format, table, stored.fields, stored.bytes);
    if (stored.bytes.size() > maxRowLength(format))
      throw Error(kDamaged, "A row of table \"" + table.name + "\" is longer than a page. Restore the database from a backup.");
    RowPointer at = pages.add(stored.bytes);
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
  LongValuePlan plan(table);
  StoredRow stored;
  ScanVisit choose;
  if (!plan.columns.empty()) {
    choose = [&](const Row& row, uint32_t) { chooseInline(format, table, row, stored, plan); };
  }
  // Rows gone through in scan order need no pass of their own for the inline choice:
  // it rides on the first pass over the long values.
  const bool asScanned = TargetOrder::takesScanOrder(table);
  TargetOrder order(header, table, rows, half, asScanned ? ScanVisit() : choose);
  out.sortRuns = order.sortRuns();
  placeLongValues(format, table, order, allocator, half, plan, out, asScanned ? choose : ScanVisit());
  packRows(format, table, order, plan, tdefPage, allocator, written, out);
  return out;
}

}  // namespace jet
