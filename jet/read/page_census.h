// One pass over every page of the file, keeping what each page says it is: its type
// byte and, for data pages, the owner field, how many live rows its row table lists
// (the count the verification takes straight from the pages) and whether its
// free-space field agrees with them. A table's data pages are found through
// their owner field as well as through its usage map, so rows on a page the map lost
// are still read; definitions whose catalog row was lost are found by their type.
#pragma once

#include <cstdint>
#include <vector>

namespace jet {

class PageSource;

struct PageCensus {
  std::vector<uint8_t> types;       // per page: byte 0
  std::vector<uint32_t> dataOwner;  // per page: the owner field of a data page, else 0
  std::vector<bool> free;           // per page: marked free by the global usage map
  // Per data page: its slots neither deleted nor moved, or kUnreadableRows when its
  // row table cannot be read; 0 for other pages.
  std::vector<uint16_t> liveRows;
  static constexpr uint16_t kUnreadableRows = 0xFFFF;
  // Per data page whose row table reads: whether its free-space field is what its
  // rows and row table leave of the page (the strict check asks it of every page).
  // Bytes, not bits, so that parts of the pass fill their pages' entries at once.
  std::vector<uint8_t> freeSpaceRight;

  // The data pages whose owner field names the TDEF page `tdefPage`, ascending.
  std::vector<uint32_t> dataPagesOf(uint32_t tdefPage) const;
};

// Reads every page of `pages` once, the two halves of the file at once (each page's
// entries depend on that page alone); `freePages` are the global map's free pages.
PageCensus takePageCensus(const PageSource& pages, const std::vector<uint32_t>& freePages);

}  // namespace jet
