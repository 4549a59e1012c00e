// Writes the compacted copy of a database straight to its target file, page by page,
// from the model the reader gives. The copy holds every table of the catalog with its
// definition, live rows, long values and rebuilt indexes, laid out without free pages.
#pragma once

#include <cstdint>

#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/write/external_sorter.h"
#include "jet/file.h"
#include "jet/progress.h"

namespace jet {

// Writes the copy of `source` to `target` (not yet flushed) and returns its sizes and
// key counts; the tables are filled by the verification. Sorts spill beside
// `space.beside` when they outgrow `space.budget` (a table's sorts share it). Throws
// jet::Error (kDamaged) when the source holds a structure the copy cannot reproduce.
// Progress is told by the reading of the source's pages (progress_file.h).
CompactReport compactDatabase(const Database& source, WritableFile& target, const SortSpace& space);

}  // namespace jet
