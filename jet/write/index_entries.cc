#include "jet/write/index_entries.h"

#include <algorithm>
#include <string>

#include "jet/error.h"
#include "jet/write/index_builder.h"
#include "jet/format/index_key.h"

namespace jet {
namespace {

bool allExact(const Table& table, const RealIndex& index) {
  for (const IndexColumn& c : index.columns) {
    const Column* column = table.columnByNumber(c.column);
    if (column == nullptr || !keyEncodingExact(column->type)) return false;
  }
  return true;
}

bool anyText(const Table& table, const RealIndex& index) {
  for (const IndexColumn& c : index.columns) {
    const Column* column = table.columnByNumber(c.column);
    if (column != nullptr && (column->type == kTypeText || column->type == kTypeMemo)) return true;
  }
  return false;
}

[[noreturn]] void throwDamaged(const Table& table, const std::string& what) {
  throw Error(kDamaged, "An index of table '" + table.name + "' " + what +
                            "; the source database is damaged. Repair it in Access, then compact it again.");
}

// The key of `row` from the source key `sourceKey` of the same row: segments of
// exactly encoded columns are encoded from the row's (possibly renumbered)
// values, the others (text, binary, NUMERIC) kept as Access wrote them. `matched`
// tells whether our encoding of those others equals Access's.
std::vector<uint8_t> keyFromSource(const DatabaseHeader& header, const Table& table, const RealIndex& index,
                                   const Row& row, const std::vector<uint8_t>& sourceKey, bool& matched) {
  std::optional<std::vector<std::vector<uint8_t>>> segments = splitIndexKey(header, table, index, sourceKey);
  if (!segments) throwDamaged(table, "holds a key that does not match its columns");
  std::vector<uint8_t> key;
  matched = true;
  for (size_t i = 0; i < index.columns.size(); ++i) {
    size_t at = table.columnIndex(index.columns[i].column);
    if (at >= row.values.size()) throwDamaged(table, "refers to a column the row lacks");
    const Column& column = table.columns[at];
    std::optional<std::vector<uint8_t>> ours =
        encodeKeySegment(header, column, index.columns[i].ascending, row.values[at]);
    const bool exact = keyEncodingExact(column.type);
    if (exact && !ours) throwDamaged(table, "refers to a value it cannot hold");
    matched = matched && (exact || ours == (*segments)[i]);
    const std::vector<uint8_t>& segment = exact ? *ours : (*segments)[i];
    key.insert(key.end(), segment.begin(), segment.end());
  }
  return key;
}

}  // namespace

bool indexKeysCarried(const Table& table, const RealIndex& index) { return !allExact(table, index); }

bool indexSkipsRow(const Table& table, const RealIndex& index, const Row& row) {
  if (!(index.flags & kIndexIgnoreNulls)) return false;
  for (const IndexColumn& c : index.columns) {
    size_t at = table.columnIndex(c.column);
    if (at < row.values.size() && !row.values[at].null) return false;
  }
  return true;
}

IndexEntryMaker::IndexEntryMaker(const Format& format, const DatabaseHeader& header, const Table& source,
                                 const RealIndex& index, IndexEntryStats& stats)
    : format_(format), header_(header), table_(source), index_(index), stats_(stats),
      exact_(allExact(source, index)), text_(anyText(source, index)) {
  if (exact_) return;
  byRow_.resize(index.entries.size());
  for (size_t i = 0; i < byRow_.size(); ++i) byRow_[i] = uint32_t(i);
  // Stable, so that of two entries for one row the last one read is the one used.
  std::stable_sort(byRow_.begin(), byRow_.end(),
                   [&](uint32_t a, uint32_t b) { return index.entries[a].row < index.entries[b].row; });
}

const std::vector<uint8_t>* IndexEntryMaker::sourceKey(RowPointer id) const {
  auto it = std::upper_bound(byRow_.begin(), byRow_.end(), id,
                             [&](RowPointer r, uint32_t i) { return r < index_.entries[i].row; });
  if (it == byRow_.begin() || index_.entries[*(it - 1)].row < id) return nullptr;
  return &index_.entries[*(it - 1)].key;
}

bool IndexEntryMaker::entry(const Row& row, RowPointer target, std::vector<uint8_t>& out) {
  if (indexSkipsRow(table_, index_, row)) return false;
  const std::vector<uint8_t>* found = exact_ ? nullptr : sourceKey(row.id);
  if (found == nullptr) {
    out.clear();
    if (!appendIndexKey(header_, table_, index_, row, out))
      throwDamaged(table_, exact_ ? "refers to a value it cannot hold" : "lacks the entry of a row");
    stats_.textEncoded += text_;
  } else {
    bool matched = false;
    out = keyFromSource(header_, table_, index_, row, *found, matched);
    (matched ? stats_.textEncoded : stats_.textCarried) += text_;
  }
  uint8_t pointer[kIndexRowPointerSize];
  putBE24(pointer, target.page);
  pointer[3] = target.row;
  out.insert(out.end(), pointer, pointer + kIndexRowPointerSize);
  return true;
}

std::vector<IndexEntry> targetIndexEntries(const Format& format, const DatabaseHeader& header,
                                           const Table& source, const RealIndex& index,
                                           const std::vector<Row>& targetRows,
                                           const std::vector<RowPointer>& targetIds,
                                           IndexEntryStats& stats) {
  IndexEntryMaker maker(format, header, source, index, stats);
  std::vector<std::vector<uint8_t>> stored;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < targetRows.size(); ++i)
    if (maker.entry(targetRows[i], targetIds[i], bytes)) stored.push_back(bytes);
  std::sort(stored.begin(), stored.end());
  std::vector<IndexEntry> sorted;
  sorted.reserve(stored.size());
  for (const std::vector<uint8_t>& e : stored) {
    size_t keyLength = e.size() - kIndexRowPointerSize;
    RowPointer row{getBE24(&e[keyLength]), e[keyLength + 3]};
    sorted.push_back(IndexEntry{std::vector<uint8_t>(e.begin(), e.begin() + keyLength), row});
  }
  return sorted;
}

}  // namespace jet
