/*
 * Gives a table's in-memory rows in stored order, or by id through positions sorted once at
 * construction, so the rows must not change afterwards.
 */
#include "jet/row_source.h"

#include <algorithm>
#include <stdexcept>

namespace jet {

TableRows::TableRows(const Table& table) : table_(table), byId_(table.rows.size()) {
  for (size_t i = 0; i < byId_.size(); ++i) byId_[i] = uint32_t(i);
  std::stable_sort(byId_.begin(), byId_.end(),
                   [&](uint32_t a, uint32_t b) { return table.rows[a].id < table.rows[b].id; });
}

const Row* TableRows::next() { return next_ < table_.rows.size() ? &table_.rows[next_++] : nullptr; }

const Row& TableRows::fetch(RowPointer id) {
  auto it = std::lower_bound(byId_.begin(), byId_.end(), id,
                             [&](uint32_t i, RowPointer r) { return table_.rows[i].id < r; });
  // The search stops at the first id not below the one asked: with ids 10 and 20, asking for 15
  // lands on 20 and throws.
  if (it == byId_.end() || id < table_.rows[*it].id) throw std::out_of_range("no row at the pointer");
  return table_.rows[*it];
}

}  // namespace jet
