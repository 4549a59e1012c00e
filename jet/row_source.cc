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

bool TableRows::next(Row& row) {
  if (next_ >= table_.rows.size()) return false;
  row = table_.rows[next_++];
  return true;
}

void TableRows::fetch(RowPointer id, Row& row) {
  auto it = positions_.find(packed(id));
  if (it == positions_.end()) throw std::out_of_range("no row at the pointer");
  row = table_.rows[it->second];
}

}  // namespace jet
