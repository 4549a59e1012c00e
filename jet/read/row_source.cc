#include "jet/row_source.h"

#include <stdexcept>

#include "jet/format/long_value_field.h"

namespace jet {

size_t longValueSize(const Value& value) {
  return value.longField ? storedLongValueLength(value.bytes.data()) : value.bytes.size();
}

bool RowSource::nextInto(Row& row) {
  const Row* next = this->next();
  if (next) row = *next;
  return next != nullptr;
}

void RowSource::longValueInto(const Row&, size_t, std::vector<uint8_t>&) {
  throw std::logic_error("a source of rows in memory gives every value whole");
}

TableRows::TableRows(const Table& table) : table_(table) {}

const Row* TableRows::next() { return next_ < table_.heldRows.size() ? &table_.heldRows[next_++] : nullptr; }

const Row& TableRows::fetch(RowPointer id, uint32_t position) {
  // The position finds the row and the id only confirms it, so a stale position throws instead of
  // giving another row.
  if (position >= table_.heldRows.size() || !(table_.heldRows[position].id == id)) throw std::out_of_range("no row at the pointer");
  return table_.heldRows[position];
}

}  // namespace jet
