#include "jet/read/page_census.h"

#include "jet/format/data_page.h"
#include "jet/read/page_source.h"

namespace jet {

std::vector<uint32_t> PageCensus::dataPagesOf(uint32_t tdefPage) const {
  std::vector<uint32_t> found;
  for (uint32_t n = 0; n < dataOwner.size(); ++n) {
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
  for (uint32_t n : freePages) census.free[n] = true;
  for (uint32_t n = 1; n < count; ++n) {
    std::vector<uint8_t> page = pages.read(n);
    census.types[n] = page[0];
    if (page[0] == kPageData) census.dataOwner[n] = dataPageOwner(pages.format(), page);
  }
  return census;
}

}  // namespace jet
