#include "jet/row_source.h"

#include <stdexcept>

namespace jet {
namespace {

uint32_t packed(RowPointer id) { return (id.page << 8) | id.row; }

}  // namespace

TableRows::TableRows(const Table& table) : table_(table) {
  positions_.reserve(table.rows.size());
  for (size_t i = 0; i < table.rows.size(); ++i) positions_.emplace(packed(table.rows[i].id), i);
}

const Row* TableRows::next() { return next_ < table_.rows.size() ? &table_.rows[next_++] : nullptr; }

const Row& TableRows::fetch(RowPointer id) {
  auto it = positions_.find(packed(id));
  if (it == positions_.end()) throw std::out_of_range("no row at the pointer");
  return table_.rows[it->second];
}

}  // namespace jet
