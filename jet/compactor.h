// Builds the compacted copy of a database in memory, page by page, from the model
// the reader gives. The copy holds every table of the catalog with its definition,
// live rows, long values and rebuilt indexes, laid out without free pages.
#pragma once

#include <cstdint>

#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/page_allocator.h"

namespace jet {

struct CompactedImage {
  PageAllocator pages;  // every page of the copy, as stored (encoded if the source was)
  CompactReport report; // sizes and key counts; tables are filled by the verification
};

// Builds the copy of `source`. Throws jet::Error (kDamaged) when the source holds a
// structure the copy cannot reproduce.
CompactedImage compactDatabase(const Database& source);

}  // namespace jet
