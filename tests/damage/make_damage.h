// Damaged copies of real Jet files, made in memory from the undamaged file and the
// engine's reading of it: one kind of damage at a place picked by a seed, recorded
// with the pages it changed so that a test knows which rows may be lost (the rows on
// those pages) and which must survive (all others).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/format/coding.h"
#include "jet/database.h"

namespace damage {

enum class Kind {
  kZeroedDataPage,        // a user table's data page, all zero
  kTornDataPage,          // the sectors after the header of a data page overwritten
  kOverlappingRows,       // one row's offset moved onto another row's
  kRowOutsidePage,        // one row's offset beyond the page or inside its header
  kInvalidRow,            // one row's column count beyond the table's
  kLongValueCut,          // a long value's chain ends before its length
  kLongValueLoop,         // a long value's chain points back at itself
  kLongValueWrongPage,    // a long value points at a page of another kind
  kLongValueShort,        // a long value's header claims more than its rows hold
  kZeroedIndexPage,       // one page of an index, all zero
  kBrokenIndexPage,       // one page of an index with a random entry mask
  kWrongUsageMap,         // a table's owned map lists the wrong pages
  kUnreadableUsageMap,    // a table's owned map has an unknown type
  kUsageMapOutsideFile,   // a table's owned map points beyond the file
  kCutShort,              // the file ends pages early
  kLostCatalogPage,       // one data page of MSysObjects, all zero
  kLeftOpen,              // commit bytes set, stale row count, stale lock file
  kDefinitionField,       // one field of a user table's definition whose value the rest tells
  kLostCatalogDefinition, // MSysObjects' definition page zeroed or overwritten
};

const std::vector<Kind>& allKinds();
const char* kindName(Kind kind);
std::optional<Kind> kindNamed(const std::string& name);

struct DamagedCopy {
  Kind kind = Kind::kZeroedDataPage;
  uint32_t seed = 0;
  std::vector<uint8_t> bytes;
  std::string table;            // the table damaged; empty when none in particular
  // Pages changed or cut off, ascending: the rows on them may be lost. None for a
  // definition field the rest of the definition tells, whose every row must stay.
  std::vector<uint32_t> pages;
  // Every data page of the catalog (MSysObjects) is gone, so a refusal is the only
  // sound answer. (A definition the catalog lost is read as the one every catalog
  // has.)
  bool catalogLost = false;
  bool staleLockFile = false;   // a lock file left by a program that died belongs beside it
  std::string what;             // "page 18 of Table1 zeroed"
};

// `db` is the reading of `pristine`. nullopt when the file has nothing this kind of
// damage applies to (no long values, no index ...).
std::optional<DamagedCopy> makeDamage(const std::vector<uint8_t>& pristine, const jet::Database& db,
                                      Kind kind, uint32_t seed);

// The pages holding row `row` of `table` in `pristine`: its slot's page and, for a
// moved row, the page it was moved to.
std::vector<uint32_t> pagesOfRow(const std::vector<uint8_t>& pristine, const jet::Database& db,
                                 const jet::Row& row);

// The 64-byte record a program leaves in the lock file while it has the database open.
std::vector<uint8_t> staleLockRecord();

}  // namespace damage
