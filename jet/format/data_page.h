// Data pages (type 0x01): the row-offset table and the extent of every row slot.
// Tables' rows, usage maps, long values and page 1 are all stored as rows of such
// pages.
//
// Layout: 0x00 u8 0x01, 0x01 u8 0x01, 0x02 u16 free space, 0x04 u32 owner (TDEF
// page, "LVAL", 0 on usage-map pages, 1 on page 1), Jet 4 0x08 u32 unknown, then
// u16 row count and the u16 row-offset table (Format::dataRowCount/dataRowTable).
// Each entry: bits 0-12 the row's start, 0x4000 lookup (pointer to the moved row),
// 0x8000 with 0x4000 deleted, 0x8000 alone the moved row itself. A row ends where
// the next higher row starts (or at the end of the page); a slot sharing its start
// with an earlier slot is empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format.h"
#include "jet/format/coding.h"

namespace jet {

inline constexpr uint32_t kLvalOwner = 0x4C41564C;  // "LVAL" read as u32

struct RowSlot {
  uint16_t entry = 0;   // the raw row-offset entry
  uint32_t start = 0;   // offset of the row in the page
  uint32_t end = 0;     // offset just past it
  bool lookup() const { return (entry & kRowLookup) != 0 && (entry & kRowDeleted) == 0; }
  bool deleted() const { return (entry & (kRowLookup | kRowDeleted)) == (kRowLookup | kRowDeleted); }
  bool moved() const { return (entry & kRowDeleted) != 0 && (entry & kRowLookup) == 0; }
  uint32_t length() const { return end - start; }
};

// The owner field of a data page.
uint32_t dataPageOwner(const Format& format, const std::vector<uint8_t>& page);
inline uint32_t dataPageOwner(const Format& format, const uint8_t* page) { return getU32(page + format.dataOwner); }

// The row slots of a data page, in slot order. Throws kDamaged naming `path` and
// page `pageNumber` when the page is no data page or a slot lies outside the page.
std::vector<RowSlot> dataPageRows(const Format& format, const std::vector<uint8_t>& page,
                                  uint32_t pageNumber, const std::string& path);
// The same for a page of format.pageSize bytes at `page`.
std::vector<RowSlot> dataPageRows(const Format& format, const uint8_t* page, uint32_t pageNumber,
                                  const std::string& path);
// The same into `slots`, whose storage is reused.
void dataPageRowsInto(const Format& format, const uint8_t* page, uint32_t pageNumber, const std::string& path,
                      std::vector<RowSlot>& slots);
// Slot `index` alone, as dataPageRows gives it, into `slot`; false when the page has
// fewer slots. Throws as dataPageRows does.
bool dataPageSlot(const Format& format, const uint8_t* page, uint32_t pageNumber, uint32_t index,
                  const std::string& path, RowSlot& slot);

// What a data page's rows and row table leave of it: what its free-space field must
// say (the strict check's measure).
uint32_t dataPageFreeBytes(const Format& format, const std::vector<RowSlot>& slots);

// Whether the page's free-space field equals the gap between its row-offset table
// and its lowest row, as Access and this engine leave every data page. A write that
// reached the disk only in part leaves a row-offset table that disagrees.
bool freeSpaceAgrees(const Format& format, const std::vector<uint8_t>& page, const std::vector<RowSlot>& slots);

}  // namespace jet
