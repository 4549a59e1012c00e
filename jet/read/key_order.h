// Whether a table's rows, as its scan at opening reads them, already stand in the
// order of its primary key: then the copy can take them page after page as they
// come, with no pass of its own to make and sort their keys. Only keys the copy
// makes from the row's values alone count (no stored key carried over, no object id
// rewritten), since those are the keys the copy sorts by; and only where each key
// differs from the one before within their common length or equals it, so that the
// order holds whatever row pointers follow the keys and whichever rows the repair
// leaves out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jet/database.h"
#include "jet/header.h"

namespace jet {

class KeyOrder {
 public:
  KeyOrder(const DatabaseHeader& header, const Table& table);
  // The real index whose order is followed, or SIZE_MAX for none.
  size_t index() const { return index_ ? size_t(index_ - table_.realIndexes.data()) : SIZE_MAX; }
  // Each row the scan keeps, in scan order, with its key in that index when made
  // already (RepeatedKeys::lastKey), so that it is not made twice.
  void add(const Row& row, const uint8_t* key = nullptr, size_t length = 0);
  bool ascending() const { return ascending_; }

 private:
  const DatabaseHeader& header_;
  const Table& table_;
  const RealIndex* index_ = nullptr;
  bool ascending_ = false;
  bool first_ = true;
  std::vector<uint8_t> previous_, key_;
};

}  // namespace jet
