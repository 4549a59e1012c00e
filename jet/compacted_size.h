// How many pages the compacted copy of a database would have, measured rather than
// estimated: the copy is built by the compaction's own code, page by page, into a
// sink that keeps nothing. Sorts that outgrow their budget spill beside
// `scratchPath`. Throws jet::Error when the copy cannot be built (a damaged file).
#pragma once

#include <cstdint>
#include <string>

#include "jet/database.h"

namespace jet {

uint32_t compactedPageCount(const Database& database, const std::string& scratchPath);

}  // namespace jet
