// Writes page 0 of the target, the database definition page: the source's decoded
// page 0 (version, engine name, code page, sort order, database key, password field,
// creation date and the constants nobody interprets, all kept) with the commit bytes
// in the clean state of a database nobody has open, and the header mask re-applied.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/database.h"

namespace jet {

// Returns the stored image of page 0 for a copy of the database `header` describes.
std::vector<uint8_t> writeDatabasePage(const Format& format, const DatabaseHeader& header);

}  // namespace jet
