#include "jet/write/table_data_writer.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "jet/env/cores_at_hand.h"
#include "jet/error.h"
#include "jet/write/data_page_builder.h"
#include "jet/write/index_entries.h"
#include "jet/write/long_value_writer.h"
#include "jet/write/row_pipeline.h"
#include "jet/write/row_writer.h"

namespace jet {
namespace {

// Room kept for the Jet 3 jump table growing while long values are moved inline.
constexpr size_t kJumpTableSlack = 8;
// A key-order record: the key, the row's scan position big-endian (so that equal
// keys keep the scan order), then, not compared, the row's source pointer.
constexpr size_t kPositionSize = 4;
constexpr size_t kSourcePointerSize = 5;

// The order the copy stores a table's rows in, gone through once: as the primary
// key's entries list them, then the rows without an entry in scan order; scan order
// for a table without a primary key. Only (key, pointer) pairs are sorted, and only
// one bit per row is kept beside them. Making the order of a keyed table is a pass
// in scan order, without long values; a table whose rows already stand in key order
// needs none.
class TargetOrder {
  // After each key: the row's pointer, then its scan position, which tells apart
  // rows the repair added with the pointer of the row they were modelled on.
  static constexpr size_t kSortTail = kSourcePointerSize + 4;

 public:
  TargetOrder(const DatabaseHeader& header, const Table& table, RowSource& rows, const SortSpace& space)
      : rows_(rows) {
    if (takesScanOrder(table)) return;
    const LogicalIndex* key = table.primaryKey();
    rows_.setLongValueNeed(LongValueNeed::upToBytes(0));
    rows_.rewind();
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

  // Whether the rows are gone through as the pages give them with no pass before:
  // a table without a key, or one whose rows the scan at opening found in key order
  // (read/key_order.h), unless the repair added rows after them.
  static bool takesScanOrder(const Table& table) {
    return table.primaryKey() == nullptr || (table.rowsInKeyOrder && table.heldRows.empty());
  }

  // Goes through the rows with the long values `need` names, reading each into the
  // row `room` gives (the same until the row is taken), then telling `taken`.
  void forEach(const LongValueNeed& need, const std::function<Row&()>& room, const std::function<void()>& taken) {
    rows_.setLongValueNeed(need);
    rows_.rewind();
    if (!sorter_) {
      while (rows_.nextInto(room())) taken();
      return;
    }
    sorter_->forEach([&](const uint8_t* r, size_t n) {
      const uint8_t* at = r + n - kSortTail;
      rows_.fetchInto(getRowPointer(at), getU32(at + kSourcePointerSize), room());
      taken();
    });
    rows_.rewind();
    for (uint32_t position = 0; rows_.nextInto(room()); ++position)
      if (!keyed_[position]) taken();
  }

  uint64_t sortRuns() const { return sorter_ ? sorter_->runs() : spilledRuns_; }
  // Whether the rows go in scan order.
  bool takesScan() const { return !sorter_; }

 private:
  RowSource& rows_;
  std::unique_ptr<ExternalSorter> sorter_;  // null when the rows are gone through in scan order
  uint64_t spilledRuns_ = 0;
  std::vector<bool> keyed_;  // by scan position: the key sort holds the row
};

// The MEMO/OLE columns of a table and, for each, the writer of its LVAL pages: that
// of the last entry of the definition's long-value list naming the column, none
// when no entry does (a damaged definition).
struct LongValueColumns {
  std::vector<size_t> columns;  // positions in table.columns
  std::vector<LongValueWriter*> writers;  // parallel to columns; null without pages
  std::vector<std::unique_ptr<LongValueWriter>> lists;  // parallel to table.longValueColumns

  LongValueColumns(const Format& format, const Table& table, PageAllocator& allocator) {
    for (size_t c = 0; c < table.columns.size(); ++c)
      if (table.columns[c].longValue()) columns.push_back(c);
    writers.assign(columns.size(), nullptr);
    for (const LongValueColumn& list : table.longValueColumns) {
      lists.push_back(std::make_unique<LongValueWriter>(format, allocator));
      const size_t c = table.columnIndex(list.column);
      const auto k = std::find(columns.begin(), columns.end(), c);
      if (k != columns.end()) writers[size_t(k - columns.begin())] = lists.back().get();
    }
  }
};

// Past this many bytes the storage of a long value read is not kept for the next:
// a large value's memory goes back as its row is written.
constexpr size_t kKeptValueBytes = size_t(1) << 20;

// A row being stored: its fields point at the values read, but for the MEMO/OLE
// columns, whose fields are made here (one per column of LongValueColumns).
struct StoredRow {
  RowFields fields;
  std::vector<Value> longFields;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> longValue;  // the value read last, its storage reused

  void point(const Row& row, const LongValueColumns& lv) {
    fields.resize(row.values.size());
    for (size_t c = 0; c < fields.size(); ++c) fields[c] = &row.values[c];
    longFields.resize(lv.columns.size());
    for (size_t k = 0; k < lv.columns.size(); ++k) {
      longFields[k].null = row.values[lv.columns[k]].null;
      fields[lv.columns[k]] = &longFields[k];
    }
  }
};

// Short long values stay inside their row, as long as the row stays within a page;
// `keep` says which, per column of LongValueColumns. The row's length is only needed
// where a value is short enough to stay. `stored` points at the row.
void chooseInline(const Format& format, const RowEncoder& encoder, const Row& row, const LongValueColumns& lv,
                  StoredRow& stored, std::vector<bool>& keep) {
  keep.assign(lv.columns.size(), false);
  auto fits = [&](const Value& value) { return !value.null && longValueSize(value) <= kInlineLongValueLimit; };
  if (std::none_of(lv.columns.begin(), lv.columns.end(), [&](size_t c) { return fits(row.values[c]); })) return;
  const size_t limit = maxRowLength(format) - kJumpTableSlack;
  for (Value& field : stored.longFields) field.bytes.assign(field.null ? 0 : kLongValueFieldSize, 0);
  encoder.encode(stored.fields, stored.bytes);
  size_t length = stored.bytes.size();
  for (size_t k = 0; k < lv.columns.size(); ++k) {
    const Value& value = row.values[lv.columns[k]];
    keep[k] = fits(value) && length + longValueSize(value) <= limit;
    if (keep[k]) length += longValueSize(value);
  }
}

// The fields of the row's long values: inline, or stored on their column's LVAL
// pages as the row comes. A value the pass did not bring whole (all but the short
// ones) is read from `values` only then, so one large value is in memory at a time.
void storeLongValues(const Table& table, const LongValueColumns& lv, const std::vector<bool>& keep, RowSource& values,
                     const Row& row, StoredRow& stored) {
  for (size_t k = 0; k < lv.columns.size(); ++k) {
    const size_t c = lv.columns[k];
    const Value& value = row.values[c];
    std::vector<uint8_t>& field = stored.longFields[k].bytes;
    if (keep[k]) {
      field = inlineLongValue(value.bytes);
    } else if (value.null) {
      field.clear();
    } else if (!lv.writers[k]) {
      throw Error(kDamaged, "Column \"" + table.columns[c].name + "\" of table \"" + table.name +
                                "\" has long values but no pages for them. Restore the database from a backup.");
    } else if (!value.longField) {
      field = lv.writers[k]->write(value.bytes);
    } else {
      values.longValueInto(row, c, stored.longValue);
      field = lv.writers[k]->write(stored.longValue);
      if (stored.longValue.capacity() > kKeptValueBytes) stored.longValue = std::vector<uint8_t>();
    }
  }
}

}  // namespace

TableData writeTableData(const Format& format, const DatabaseHeader& header, const Table& table, RowSource& rows,
                         uint32_t tdefPage, PageAllocator& allocator, const SortSpace& space,
                         const RowWritten& written) {
  TableData out;
  TargetOrder order(header, table, rows, space);
  out.sortRuns = order.sortRuns();
  LongValueColumns lv(format, table, allocator);
  DataPageBuilder pages(format, allocator, tdefPage);
  // With two cores at hand the rows are read by two readers where they go in scan
  // order, and the long values by the step that stores them, each on a page layer
  // of its own.
  const bool threaded = coresAtHand() > 1;
  std::unique_ptr<RowSource> second = threaded ? rows.sibling() : nullptr;
  std::unique_ptr<RowSource> forValues = second ? rows.sibling() : nullptr;
  RowSource& values = forValues ? *forValues : rows;
  const RowEncoder encoder(format, table);
  StoredRow stored;
  std::vector<bool> keep;
  std::vector<RowPipeline::Step> steps;
  steps.push_back([&](PipedRow& piped) {
    const Row& row = piped.row;
    stored.point(row, lv);
    chooseInline(format, encoder, row, lv, stored, keep);
    storeLongValues(table, lv, keep, values, row, stored);
    encoder.encode(stored.fields, stored.bytes);
    if (stored.bytes.size() > maxRowLength(format))
      throw Error(kDamaged, "A row of table \"" + table.name + "\" is longer than a page. Restore the database from a backup.");
    piped.at = pages.add(stored.bytes);
    ++out.rowCount;
  });
  if (written) steps.push_back([&](PipedRow& piped) { written(piped.row, piped.at); });
  RowPipeline pipeline(std::move(steps), forValues != nullptr, [&] { rows.idle(); });
  // The values that may stay inline come whole; the others are read one at a time.
  const LongValueNeed need = LongValueNeed::upToBytes(kInlineLongValueLimit);
  if (order.takesScan() && second) {
    RowSource* readers[] = {&rows, second.get()};
    for (RowSource* reader : readers) reader->setLongValueNeed(need);
    pipeline.run(2, rows.scanParts(), [&](size_t reader, size_t part) {
      RowSource& from = *readers[reader];
      from.scanPart(part);
      while (from.nextInto(pipeline.room(reader).row)) pipeline.add(reader);
    });
  } else {
    pipeline.run(1, 1, [&](size_t, size_t) {
      order.forEach(need, [&]() -> Row& { return pipeline.room(0).row; }, [&] { pipeline.add(0); });
    });
  }
  pages.closePage();
  out.dataPages = pages.pages();
  std::vector<Value> empty(table.columns.size());
  out.dataPagesWithRoom = pages.pagesWithRoom(writeRow(format, table, empty).size());
  for (const std::unique_ptr<LongValueWriter>& writer : lv.lists) {
    writer->close();
    out.longValuePages.push_back(writer->pages());
    out.longValuePagesWithRoom.push_back(writer->pagesWithRoom(kInlineLongValueLimit));
  }
  return out;
}

}  // namespace jet
