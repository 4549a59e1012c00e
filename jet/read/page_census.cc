/*
 * Gathers per-page facts into parallel arrays that share the page number as index, all sized to
 * the page count before a single pass fills them. Row counting is split off so that one damaged
 * data page is recorded rather than ending the pass. The owner search afterwards works from the
 * arrays alone.
 */
#include "jet/read/page_census.h"

#include "jet/error.h"
#include "jet/format/coding.h"
#include "jet/format/data_page.h"
#include "jet/read/page_source.h"

namespace jet {
namespace {

void countRows(const PageSource& pages, const uint8_t* page, uint32_t n, std::vector<RowSlot>& slots,
               PageCensus& census) {
  const Format& f = pages.format();
  try {
    dataPageRowsInto(f, page, n, pages.path(), slots);
  } catch (const Error& e) {
    // Damage costs only this page its count, and its freeSpaceRight stays false; an error of
    // another number still ends the census.
    if (e.number() != kDamaged) throw;
    census.liveRows[n] = PageCensus::kUnreadableRows;
    return;
  }
  uint16_t live = 0;
  for (const RowSlot& slot : slots)
    if (!slot.deleted() && !slot.moved()) ++live;
  census.liveRows[n] = live;
  census.freeSpaceRight[n] = getU16(&page[f.dataFreeSpace]) == dataPageFreeBytes(f, slots);
}

}  // namespace

std::vector<uint32_t> PageCensus::dataPagesOf(uint32_t tdefPage) const {
  std::vector<uint32_t> found;
  for (uint32_t n = 0; n < dataOwner.size(); ++n) {
    // Pages of other types hold owner 0, so without the type test a search for 0 would return them
    // too.
    if (types[n] == kPageData && dataOwner[n] == tdefPage) found.push_back(n);
  }
  return found;
}

PageCensus takePageCensus(const PageSource& pages, const std::vector<uint32_t>& freePages) {
  PageCensus census;
  const uint32_t count = pages.pageCount();
  // The pass starts at page 1, so page 0 keeps this type.
  census.types.assign(count, kPageDatabase);
  census.dataOwner.assign(count, 0);
  census.free.assign(count, false);
  census.liveRows.assign(count, 0);
  census.freeSpaceRight.assign(count, false);
  for (uint32_t n : freePages) census.free[n] = true;
  std::vector<RowSlot> slots;
  pages.forEachPage(1, [&](uint32_t n, const uint8_t* page) {
    census.types[n] = page[0];
    if (page[0] != kPageData) return;
    census.dataOwner[n] = dataPageOwner(pages.format(), page);
    countRows(pages, page, n, slots, census);
  });
  return census;
}

}  // namespace jet
