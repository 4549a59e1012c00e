#include "jet/read/distinct_keys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "jet/format/coding.h"

namespace jet {
namespace {

constexpr double kOneSecond = 1.0 / 86400;  // dates count days

// Whether `row` and `other` hold the same complete key in `index`.
bool sameKey(const Table& table, const RealIndex& index, const Row& row, const Row& other) {
  for (const IndexColumn& c : index.columns) {
    const size_t at = table.columnIndex(c.column);
    if (at >= row.values.size() || at >= other.values.size()) return false;
    const Value& a = row.values[at];
    const Value& b = other.values[at];
    if (a.null || b.null || a.bytes != b.bytes) return false;
  }
  return !index.columns.empty();
}

bool repeatsKey(const Table& table, const RealIndex& index, const Row& row) {
  return std::any_of(table.heldRows.begin(), table.heldRows.end(),
                     [&](const Row& other) { return sameKey(table, index, row, other); });
}

// The first column of `index` the row may change, or table.columns.size().
size_t changeableColumn(const Table& table, const RealIndex& index, const Row& row,
                        const std::vector<std::string>& kept) {
  for (const IndexColumn& c : index.columns) {
    const size_t at = table.columnIndex(c.column);
    if (at >= row.values.size() || row.values[at].null) continue;
    const Column& column = table.columns[at];
    if (column.type == kTypeBoolean || std::count(kept.begin(), kept.end(), column.name)) continue;
    return at;
  }
  return table.columns.size();
}

void putDouble(std::vector<uint8_t>& bytes, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  putU32(bytes.data(), uint32_t(bits));
  putU32(bytes.data() + 4, uint32_t(bits >> 32));
}

// Steps the date in column `at` one second at a time until `index` holds the key
// no more: each step passes at least one row's date, so the held rows bound it.
void stepDate(const Table& table, const RealIndex& index, Row& row, size_t at) {
  Value& v = row.values[at];
  for (size_t n = 0; n <= table.heldRows.size() && repeatsKey(table, index, row); ++n) {
    const double date = getDouble(v.bytes.data());
    double later = date + kOneSecond;
    if (later == date) later = std::nextafter(date, date + 1);
    putDouble(v.bytes, later);
  }
}

}  // namespace

std::optional<std::vector<std::string>> makeKeysDistinct(const Table& table, Row& row,
                                                         const std::vector<std::string>& kept) {
  std::vector<std::string> changes;
  // Each change leaves one index without the repeat; a later one may bring a repeat
  // back to an earlier index (the same date stepped again), so go round until none.
  for (size_t round = 0; round <= table.realIndexes.size(); ++round) {
    bool changed = false;
    for (const RealIndex& index : table.realIndexes) {
      if (!(index.flags & kIndexUnique) || !repeatsKey(table, index, row)) continue;
      const size_t at = changeableColumn(table, index, row, kept);
      if (at == table.columns.size()) return std::nullopt;
      const Column& column = table.columns[at];
      const bool date = column.type == kTypeDateTime && row.values[at].bytes.size() == 8;
      if (date) {
        stepDate(table, index, row, at);
      } else {
        row.values[at] = Value{};
      }
      const std::string change = column.name + (date ? " is set later than its model's" : " is left empty");
      if (std::find(changes.begin(), changes.end(), change) == changes.end()) changes.push_back(change);
      changed = true;
    }
    if (!changed) return changes;
  }
  return std::nullopt;
}

}  // namespace jet
