#include "jet/read/key_order.h"

#include <algorithm>

#include "jet/format/index_key.h"
#include "jet/write/id_remap.h"
#include "jet/write/index_entries.h"

namespace jet {
namespace {

// `a` sorts before `b` or equals it, without a row pointer deciding: one being a
// proper prefix of the other leaves the order to the pointers.
bool notAfter(const std::vector<uint8_t>& a, const uint8_t* b, size_t bn) {
  auto [at, bt] = std::mismatch(a.begin(), a.end(), b, b + bn);
  if (at != a.end() && bt != b + bn) return *at < *bt;
  return a.size() == bn;
}

}  // namespace

KeyOrder::KeyOrder(const DatabaseHeader& header, const Table& table) : header_(header), table_(table) {
  const LogicalIndex* key = table.primaryKey();
  if (key == nullptr || !objectIdColumns(table).empty()) return;
  index_ = &table.realIndexes[key->realIndex];
  ascending_ = !indexKeysCarried(table, *index_);
}

void KeyOrder::add(const Row& row, const uint8_t* key, size_t length) {
  if (!ascending_) return;
  if (indexSkipsRow(table_, *index_, row)) {
    ascending_ = false;
    return;
  }
  if (key == nullptr) {
    key_.clear();
    if (!appendIndexKey(header_, table_, *index_, row, key_)) {
      ascending_ = false;
      return;
    }
    key = key_.data();
    length = key_.size();
  }
  if (!first_ && !notAfter(previous_, key, length)) {
    ascending_ = false;
    return;
  }
  first_ = false;
  previous_.assign(key, key + length);
}

}  // namespace jet
