#include "jet/read/long_value_reader.h"

#include <new>

#include "jet/read/damage.h"
#include "jet/format/data_page.h"
#include "jet/read/page_source.h"

namespace jet {
namespace {

// The bytes of the LVAL row `ref`.
struct RowBytes {
  const uint8_t* data;
  size_t size;
};

// Valid until the next page is read.
RowBytes lvalRow(const PageSource& pages, RowPointer ref, const ValueWhere& where) {
  const uint8_t* page = pages.view(ref.page, ref.page < pages.pageCount() ? std::string() : where());
  if (page[0] != kPageData || dataPageOwner(pages.format(), page) != kLvalOwner) {
    throwDamaged(pages.path(), where() + " points to " + pageName(ref.page) + ", which is no long-value page");
  }
  RowSlot slot;
  if (!dataPageSlot(pages.format(), page, ref.page, ref.row, pages.path(), slot) || slot.deleted()) {
    throwDamaged(pages.path(), where() + " points to " + rowName(ref.page, ref.row) + ", which does not exist");
  }
  return RowBytes{page + slot.start, size_t(slot.end - slot.start)};
}

// Room for the whole value at once: grown row by row, a large value would stand in
// memory up to three times over as the storage doubles. The length is the field's
// word, which damage can make up: where that much memory cannot be had, the value
// grows as it is read, and a chain shorter than its length is damage, not a lack
// of memory.
void reserveFor(std::vector<uint8_t>& data, uint32_t length) {
  try {
    data.reserve(length);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

LongValue readLongValue(const PageSource& pages, const std::vector<uint8_t>& field, const std::string& where,
                        SlotSet& used) {
  return readLongValue(pages, field, [&] { return where; }, used);
}

LongValue readLongValue(const PageSource& pages, const std::vector<uint8_t>& field, const ValueWhere& where,
                        SlotSet& used) {
  LongValue value;
  readLongValueInto(pages, field, where, used, value.data, &value.rows);
  return value;
}

void readLongValueInto(const PageSource& pages, const std::vector<uint8_t>& field, const ValueWhere& where,
                       SlotSet& used, std::vector<uint8_t>& data, std::vector<RowPointer>* rows) {
  const std::string& path = pages.path();
  data.clear();
  if (rows) rows->clear();
  if (field.size() < kLongValueFieldSize) throwDamaged(path, where() + " is shorter than a long-value header");
  uint32_t word = getU32(field.data());
  uint32_t length = word & kLongValueLengthMask;
  uint32_t kind = word & ~kLongValueLengthMask;
  RowPointer first = getRowPointer(field.data() + 4);
  if (kind == kLongValueInline) {
    if (length > field.size() - kLongValueFieldSize) throwDamaged(path, where() + " claims more inline data than the row holds");
    data.assign(field.begin() + kLongValueFieldSize, field.begin() + kLongValueFieldSize + length);
    return;
  }
  // A value can never exceed the file that holds it.
  if (uint64_t(length) > uint64_t(pages.pageCount()) * pages.format().pageSize) {
    throwDamaged(path, where() + " claims " + std::to_string(length) + " bytes, more than the whole file");
  }
  auto claim = [&](RowPointer at) {
    if (!used.insert(at)) {
      throwDamaged(path, where() + " uses " + rowName(at.page, at.row) + ", which already holds another long value");
    }
    if (rows) rows->push_back(at);
  };
  if (kind == kLongValueSingleRow) {
    claim(first);
    const RowBytes row = lvalRow(pages, first, where);
    if (length > row.size) throwDamaged(path, where() + " claims more data than its long-value row holds");
    data.assign(row.data, row.data + length);
    return;
  }
  if (kind != kLongValueChain) throwDamaged(path, where() + " has an unknown long-value kind");
  reserveFor(data, length);
  SlotSet seen;
  for (RowPointer at = first; data.size() < length; ) {
    if (at.page == 0) throwDamaged(path, where() + " ends after " + std::to_string(data.size()) + " of its " + std::to_string(length) + " bytes");
    if (!seen.insert(at)) throwDamaged(path, where() + " loops back to " + rowName(at.page, at.row));
    claim(at);
    const RowBytes row = lvalRow(pages, at, where);
    if (row.size < 4) throwDamaged(path, where() + " has a chain row shorter than its pointer");
    size_t take = std::min<size_t>(row.size - 4, length - data.size());
    data.insert(data.end(), row.data + 4, row.data + 4 + take);
    at = getRowPointer(row.data);
  }
}

LongValue readLongValue(const PageSource& pages, const std::vector<uint8_t>& field, const std::string& where) {
  SlotSet used;
  return readLongValue(pages, field, where, used);
}

}  // namespace jet
