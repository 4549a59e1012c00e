#include "jet/read/page_census.h"

#include "jet/env/cores_at_hand.h"
#include "jet/env/helper_thread.h"
#include "jet/error.h"
#include "jet/format/coding.h"
#include "jet/format/data_page.h"
#include "jet/read/page_source.h"

namespace jet {
namespace {

// A file of fewer pages than two of these halves is taken in one pass: a thread
// would cost more than it saves.
constexpr uint32_t kLeastHalfPages = 4096;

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

// The pages from `first` up to `end`, each into its own entries.
void takeRange(const PageSource& pages, uint32_t first, uint32_t end, PageCensus& census) {
  std::vector<RowSlot> slots;
  pages.forEachPage(first, end, [&](uint32_t n, const uint8_t* page) {
    census.types[n] = page[0];
    if (page[0] != kPageData) return;
    census.dataOwner[n] = dataPageOwner(pages.format(), page);
    countRows(pages, page, n, slots, census);
  });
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
  census.types.assign(count, kPageDatabase);
  census.dataOwner.assign(count, 0);
  census.free.assign(count, false);
  census.liveRows.assign(count, 0);
  census.freeSpaceRight.assign(count, 0);
  for (uint32_t n : freePages) census.free[n] = true;
  if (coresAtHand() < 2 || count < 2 * kLeastHalfPages) {
    takeRange(pages, 1, count, census);
    return census;
  }
  // One page layer serves both halves: its pass over pages is safe from two
  // threads while nothing watches it, which is not yet.
  const uint32_t middle = count / 2;
  // A failure of the earlier pages is the one reading in order would have met.
  runWithHelper([&] { takeRange(pages, 1, middle, census); }, [&] { takeRange(pages, middle, count, census); });
  return census;
}

}  // namespace jet
