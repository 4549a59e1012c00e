// The usage maps of a generated database, encoded once every page is placed: a
// table's, index's or long-value column's map as one row of the fixed length the
// engine's maps have (inline when its pages fit one bitmap, else a reference map
// whose bitmap pages are written at the end of the file), and page 1, the global
// map, which marks the free pages and everything past the end of the file free.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/generate/page_file.h"

namespace jet {

// The map row listing `pages` (ascending).
std::vector<uint8_t> generatedMapRow(PageFile& file, const std::vector<uint32_t>& pages);

// Page 1 for the file as it stands; the bitmap pages a large file needs are added
// to it first, so this comes last.
std::vector<uint8_t> generatedGlobalMapPage(PageFile& file);

}  // namespace jet
