#include "jet/format/data_page.h"

#include <algorithm>
#include <array>

#include "jet/format/coding.h"
#include "jet/read/damage.h"

namespace jet {

uint32_t dataPageOwner(const Format& format, const std::vector<uint8_t>& page) {
  return getU32(&page[format.dataOwner]);
}

std::vector<RowSlot> dataPageRows(const Format& format, const std::vector<uint8_t>& page,
                                  uint32_t pageNumber, const std::string& path) {
  return dataPageRows(format, page.data(), pageNumber, path);
}

namespace {

// The number of slots of a data page, each checked to start inside the row area.
uint32_t checkedSlotCount(const Format& format, const uint8_t* page, uint32_t pageNumber, const std::string& path) {
  if (page[0] != kPageData) {
    throwDamaged(path, pageName(pageNumber) + " should hold rows but is of type " + std::to_string(page[0]));
  }
  uint32_t count = getU16(&page[format.dataRowCount]);
  uint32_t tableEnd = format.dataRowTable + 2 * count;
  if (count > kMaxRowsPerPage || tableEnd > format.pageSize) {
    throwDamaged(path, pageName(pageNumber) + " claims " + std::to_string(count) + " rows, more than a page holds");
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t start = getU16(&page[format.dataRowTable + 2 * i]) & kRowOffsetMask;
    if (start < tableEnd || start > format.pageSize) {
      throwDamaged(path, rowName(pageNumber, i) + " starts at offset " + std::to_string(start) +
                             ", outside the page's row area");
    }
  }
  return count;
}

}  // namespace

bool dataPageSlot(const Format& format, const uint8_t* page, uint32_t pageNumber, uint32_t index,
                  const std::string& path, RowSlot& slot) {
  const uint32_t count = checkedSlotCount(format, page, pageNumber, path);
  if (index >= count) return false;
  slot.entry = getU16(&page[format.dataRowTable + 2 * index]);
  slot.start = slot.entry & kRowOffsetMask;
  slot.end = format.pageSize;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t start = getU16(&page[format.dataRowTable + 2 * i]) & kRowOffsetMask;
    if (start == slot.start && i < index) {
      slot.end = slot.start;  // an earlier slot holds the bytes there
      return true;
    }
    if (start > slot.start && start < slot.end) slot.end = start;
  }
  return true;
}

std::vector<RowSlot> dataPageRows(const Format& format, const uint8_t* page, uint32_t pageNumber,
                                  const std::string& path) {
  std::vector<RowSlot> slots;
  dataPageRowsInto(format, page, pageNumber, path, slots);
  return slots;
}

void dataPageRowsInto(const Format& format, const uint8_t* page, uint32_t pageNumber, const std::string& path,
                      std::vector<RowSlot>& slots) {
  const uint32_t count = checkedSlotCount(format, page, pageNumber, path);
  slots.resize(count);
  bool downwards = true;
  for (uint32_t i = 0; i < count; ++i) {
    slots[i].entry = getU16(&page[format.dataRowTable + 2 * i]);
    slots[i].start = slots[i].entry & kRowOffsetMask;
    downwards = downwards && (i == 0 || slots[i].start < slots[i - 1].start);
  }
  // Access stores rows downwards in slot order, so a row ends at the next higher
  // start. A deleted row whose bytes were reclaimed keeps the start of the row
  // before it: of the slots sharing a start only the first holds bytes. Extents are
  // thus disjoint whatever the entries say, which bounds what a page can yield.
  if (downwards) {
    // As Access leaves nearly every page: each row ends where the slot before starts.
    for (uint32_t i = 0; i < count; ++i) slots[i].end = i == 0 ? format.pageSize : slots[i - 1].start;
    return;
  }
  std::array<uint64_t, kMaxRowsPerPage> byStart;  // (start, slot) pairs
  for (uint32_t i = 0; i < count; ++i) byStart[i] = uint64_t(slots[i].start) << 32 | i;
  std::sort(byStart.begin(), byStart.begin() + count);
  for (uint32_t k = 0; k < count;) {
    const uint32_t start = uint32_t(byStart[k] >> 32);
    uint32_t next = k;
    while (next < count && uint32_t(byStart[next] >> 32) == start) ++next;
    const uint32_t end = next < count ? uint32_t(byStart[next] >> 32) : format.pageSize;
    slots[uint32_t(byStart[k])].end = end;
    for (uint32_t same = k + 1; same < next; ++same) slots[uint32_t(byStart[same])].end = start;
    k = next;
  }
}

uint32_t dataPageFreeBytes(const Format& format, const std::vector<RowSlot>& slots) {
  uint32_t free = format.pageSize - format.dataRowTable - 2 * uint32_t(slots.size());
  for (const RowSlot& slot : slots) free -= slot.length();
  return free;
}

bool freeSpaceAgrees(const Format& format, const std::vector<uint8_t>& page, const std::vector<RowSlot>& slots) {
  uint32_t lowest = format.pageSize;
  for (const RowSlot& slot : slots) lowest = std::min(lowest, slot.start);
  const uint32_t tableEnd = format.dataRowTable + 2 * uint32_t(slots.size());
  return getU16(&page[format.dataFreeSpace]) == lowest - tableEnd;
}

}  // namespace jet
