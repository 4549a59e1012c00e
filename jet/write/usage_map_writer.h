// Encodes usage maps, the page sets that say what each table, index and long-value
// column owns, and the global map of page 1 that says which pages are free. Every map
// the writer stores is one row of a fixed length (133 bytes in Jet 3, 69 in Jet 4),
// so the rows can be placed before their contents are known. The two kinds of map
// and their layout are described in usage_map.h.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format.h"
#include "jet/write/page_allocator.h"

namespace jet {

// Length of every usage-map row the writer stores.
uint32_t mapRowLength(const Format& format);

// The map row for `pages` (ascending): inline when they fit one bitmap starting at a
// multiple of 8, else a reference map whose bitmap pages are taken from `allocator`.
std::vector<uint8_t> encodeUsageMap(const Format& format, const std::vector<uint32_t>& pages, PageAllocator& allocator);

// Writes page 1 for a file whose every page below allocator.pageCount() is in use:
// row 0 the global map (set bit = free; every page of the file clear, the rest of
// the bitmap set), row 1 an empty map. Takes the bitmap pages of a reference map
// from `allocator` when the file is too large for an inline one.
void writeGlobalMapPage(const Format& format, PageAllocator& allocator);

}  // namespace jet
