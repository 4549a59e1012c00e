#include "jet/read/key_order.h"

#include <algorithm>

#include "jet/format/index_key.h"
#include "jet/write/id_remap.h"
#include "jet/write/index_entries.h"

namespace jet {
namespace {

// `a` sorts before `b` or equals it, without a row pointer deciding: one being a
// proper prefix of the other leaves the order to the pointers.
bool notAfter(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  auto [at, bt] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (at != a.end() && bt != b.end()) return *at < *bt;
  return a.size() == b.size();
}

}  // namespace

KeyOrder::KeyOrder(const DatabaseHeader& header, const Table& table) : header_(header), table_(table) {
  const LogicalIndex* key = table.primaryKey();
  if (key == nullptr || !objectIdColumns(table).empty()) return;
  index_ = &table.realIndexes[key->realIndex];
  ascending_ = !indexKeysCarried(table, *index_);
}

void KeyOrder::add(const Row& row) {
  if (!ascending_) return;
  key_.clear();
  if (indexSkipsRow(table_, *index_, row) || !appendIndexKey(header_, table_, *index_, row, key_) ||
      (!first_ && !notAfter(previous_, key_))) {
    ascending_ = false;
    return;
  }
  first_ = false;
  previous_.swap(key_);
}

}  // namespace jet
