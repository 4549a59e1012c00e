#include "jet/data_page.h"

#include <algorithm>

#include "jet/coding.h"
#include "jet/damage.h"

namespace jet {

uint32_t dataPageOwner(const Format& format, const std::vector<uint8_t>& page) {
  return getU32(&page[format.dataOwner]);
}

std::vector<RowSlot> dataPageRows(const Format& format, const std::vector<uint8_t>& page,
                                  uint32_t pageNumber, const std::string& path) {
  if (page[0] != kPageData) {
    throwDamaged(path, pageName(pageNumber) + " should hold rows but is of type " + std::to_string(page[0]));
  }
  uint32_t count = getU16(&page[format.dataRowCount]);
  uint32_t tableEnd = format.dataRowTable + 2 * count;
  if (count > kMaxRowsPerPage || tableEnd > format.pageSize) {
    throwDamaged(path, pageName(pageNumber) + " claims " + std::to_string(count) + " rows, more than a page holds");
  }
  std::vector<RowSlot> slots(count);
  std::vector<uint32_t> starts;
  for (uint32_t i = 0; i < count; ++i) {
    slots[i].entry = getU16(&page[format.dataRowTable + 2 * i]);
    slots[i].start = slots[i].entry & kRowOffsetMask;
    if (slots[i].start < tableEnd || slots[i].start > format.pageSize) {
      throwDamaged(path, rowName(pageNumber, i) + " starts at offset " + std::to_string(slots[i].start) +
                             ", outside the page's row area");
    }
    starts.push_back(slots[i].start);
  }
  // Access stores rows downwards in slot order: row i ends where row i-1 starts
  // (a deleted row whose bytes were reclaimed starts there too, so it is empty).
  // A page out of that order still gets disjoint extents from the next higher start.
  std::sort(starts.begin(), starts.end());
  for (uint32_t i = 0; i < count; ++i) {
    RowSlot& slot = slots[i];
    slot.end = i == 0 ? format.pageSize : slots[i - 1].start;
    if (slot.end < slot.start) {
      auto next = std::upper_bound(starts.begin(), starts.end(), slot.start);
      slot.end = next == starts.end() ? format.pageSize : *next;
    }
  }
  return slots;
}

}  // namespace jet
