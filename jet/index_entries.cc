#include "jet/index_entries.h"

#include <algorithm>
#include <map>
#include <string>

#include "jet/error.h"
#include "jet/index_builder.h"
#include "jet/index_key.h"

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

bool indexSkipsRow(const Table& table, const RealIndex& index, const Row& row) {
  if (!(index.flags & kIndexIgnoreNulls)) return false;
  for (const IndexColumn& c : index.columns) {
    size_t at = table.columnIndex(c.column);
    if (at < row.values.size() && !row.values[at].null) return false;
  }
  return true;
}

std::vector<IndexEntry> targetIndexEntries(const Format& format, const DatabaseHeader& header,
                                           const Table& source, const RealIndex& index,
                                           const std::vector<Row>& targetRows,
                                           const std::vector<RowPointer>& targetIds,
                                           IndexEntryStats& stats) {
  std::map<RowPointer, const std::vector<uint8_t>*> sourceKeys;
  for (const IndexEntry& e : index.entries) sourceKeys[e.row] = &e.key;
  const bool exact = allExact(source, index);
  const bool text = anyText(source, index);

  std::vector<IndexEntry> entries;
  for (size_t i = 0; i < targetRows.size(); ++i) {
    const Row& row = targetRows[i];
    if (indexSkipsRow(source, index, row)) continue;
    auto found = sourceKeys.find(row.id);
    if (exact || found == sourceKeys.end()) {
      std::optional<std::vector<uint8_t>> ours = encodeIndexKey(format, header, source, index, row);
      if (!ours) throwDamaged(source, exact ? "refers to a value it cannot hold" : "lacks the entry of a row");
      stats.textEncoded += text;
      entries.push_back(IndexEntry{std::move(*ours), targetIds[i]});
      continue;
    }
    bool matched = false;
    std::vector<uint8_t> key = keyFromSource(header, source, index, row, *found->second, matched);
    (matched ? stats.textEncoded : stats.textCarried) += text;
    entries.push_back(IndexEntry{std::move(key), targetIds[i]});
  }
  std::vector<std::pair<std::vector<uint8_t>, size_t>> order;
  for (size_t i = 0; i < entries.size(); ++i) order.emplace_back(leafEntryBytes(entries[i]), i);
  std::sort(order.begin(), order.end());
  std::vector<IndexEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& o : order) sorted.push_back(std::move(entries[o.second]));
  return sorted;
}

}  // namespace jet
