// Writes a used database for benchmarks and tests: the system tables, and the user
// tables of content.h with as many rows as asked for, as long use leaves them:
// deleted rows whose long values are still stored, rows an update moved to another
// page, free pages among the used ones. Indexes are complete and every map exact,
// so the engine's check passes; with no deleted rows there are no free pages, no
// moved rows and no unreferenced data, and the strict check passes too. The same
// options give the same bytes.
//
// Pages go to the file as they fill. What stays in memory: the pages being filled,
// one entry per finished index leaf, the page lists of the usage maps (4 bytes a
// page), and the entries of the indexes whose order the rows do not follow
// (Orders and Notes by customer, the customers' own), sorted once their table is
// written: about 25 bytes an entry while sorted, 16 MB in all for a 1.5 GB file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format.h"

namespace jet {

struct GenerateOptions {
  Version version = Version::kJet4;
  uint64_t orderLines = 1000;   // rows ever added to OrderLines, the largest table
  uint32_t deletedPercent = 0;  // 0..90
  uint64_t seed = 1;
};

struct GeneratedTableReport {
  std::string name;
  uint64_t liveRows = 0;
  uint64_t deletedRows = 0;
  uint64_t movedRows = 0;
  uint64_t longValuePages = 0;
};

struct GenerateReport {
  std::vector<GeneratedTableReport> tables;  // catalog order
  uint32_t pages = 0;
  uint32_t freePages = 0;
  uint64_t bytes = 0;
};

// Writes the database to `path` (replacing it only once complete). Throws
// jet::Error for the file's failures, std::invalid_argument for options beyond
// what the format holds (more than 90% deleted, a file near or past 1 GB in Jet 3,
// 2 GB in Jet 4).
GenerateReport generateDatabase(const std::string& path, const GenerateOptions& options);

// About how many OrderLines rows give a file of `megabytes`.
uint64_t orderLinesForSize(Version version, double megabytes, uint32_t deletedPercent);

}  // namespace jet
