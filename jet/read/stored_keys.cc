#include "jet/read/stored_keys.h"

#include <algorithm>
#include <optional>

#include "jet/format/index_key.h"

namespace jet {
namespace {

// Whether `key` may be `row`'s key in `index`: segments we cannot encode (text
// outside our codes) are taken on trust, every other one must be the row's.
bool belongsTo(const DatabaseHeader& header, const Table& table, const RealIndex& index, const Row& row,
               const std::vector<uint8_t>& key) {
  const std::optional<std::vector<std::vector<uint8_t>>> segments = splitIndexKey(header, table, index, key);
  if (!segments) return false;
  for (size_t i = 0; i < index.columns.size(); ++i) {
    const size_t at = table.columnIndex(index.columns[i].column);
    if (at >= table.columns.size() || at >= row.values.size()) continue;
    const std::optional<std::vector<uint8_t>> ours =
        encodeKeySegment(header, table.columns[at], index.columns[i].ascending, row.values[at]);
    if (ours && *ours != (*segments)[i]) return false;
  }
  return true;
}

}  // namespace

StoredKeys::StoredKeys(const DatabaseHeader& header, Table& table) : header_(header), table_(table) {
  for (size_t i = 0; i < table.realIndexes.size(); ++i) {
    const std::vector<IndexEntry>& entries = table.realIndexes[i].entries;
    if (entries.empty()) continue;
    Held held{i, std::vector<uint32_t>(entries.size()), std::vector<uint8_t>(entries.size(), kUnseen)};
    for (size_t k = 0; k < entries.size(); ++k) held.byRow[k] = uint32_t(k);
    std::stable_sort(held.byRow.begin(), held.byRow.end(),
                     [&](uint32_t a, uint32_t b) { return entries[a].row < entries[b].row; });
    held_.push_back(std::move(held));
  }
}

void StoredKeys::add(const Row& row) {
  for (Held& held : held_) {
    const RealIndex& index = table_.realIndexes[held.index];
    auto it = std::lower_bound(held.byRow.begin(), held.byRow.end(), row.id,
                               [&](uint32_t k, RowPointer id) { return index.entries[k].row < id; });
    for (; it != held.byRow.end() && index.entries[*it].row == row.id; ++it)
      held.fit[*it] = belongsTo(header_, table_, index, row, index.entries[*it].key) ? kBelongs : kForeign;
  }
}

bool StoredKeys::keepRow(const Held& held, const std::vector<IndexEntry>& entries, size_t first, size_t end,
                         std::vector<bool>& keep) {
  bool agrees = true;
  const std::vector<uint8_t>* key = nullptr;
  for (size_t k = first; k < end; ++k) {
    const uint32_t at = held.byRow[k];
    if (held.fit[at] == kForeign) agrees = false;
    if (held.fit[at] != kBelongs) continue;
    if (key != nullptr && *key != entries[at].key) return false;
    key = &entries[at].key;
  }
  for (size_t k = first; k < end; ++k) keep[held.byRow[k]] = held.fit[held.byRow[k]] == kBelongs;
  return agrees;
}

std::vector<size_t> StoredKeys::keepBelonging() {
  std::vector<size_t> disagreeing;
  for (const Held& held : held_) {
    std::vector<IndexEntry>& entries = table_.realIndexes[held.index].entries;
    std::vector<bool> keep(entries.size(), false);
    bool agrees = true;
    for (size_t first = 0, end = 0; first < held.byRow.size(); first = end) {
      while (end < held.byRow.size() && entries[held.byRow[end]].row == entries[held.byRow[first]].row) ++end;
      agrees = keepRow(held, entries, first, end, keep) && agrees;
    }
    size_t kept = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
      if (!keep[k]) continue;
      if (kept != k) entries[kept] = std::move(entries[k]);
      ++kept;
    }
    entries.resize(kept);
    if (!agrees) disagreeing.push_back(held.index);
  }
  held_.clear();
  return disagreeing;
}

}  // namespace jet
