// What every page of a database is for, derived from the model: page 0, page 1,
// TDEF chains, usage-map pages (pages holding referenced map rows), bitmap pages of
// reference maps, table data pages, index pages and long-value pages - or free, or
// in use with nothing referring to it. The check and `jettool info` both start here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/database.h"

namespace jet {

enum class PageKind {
  kUnreferenced,  // in use by the global map, but nothing refers to it
  kFree,          // marked free by the global map, nothing refers to it
  kDatabase,      // page 0
  kGlobalMap,     // page 1
  kTableDefinition,
  kUsageMap,
  kUsageBitmap,
  kData,
  kIndex,
  kLongValue,
};

// "table definition", "data", ...
const char* pageKindName(PageKind kind);

struct PageAccount {
  std::vector<PageKind> kinds;  // one per page
  // Pages claimed twice, claimed but marked free, or claimed with the wrong type.
  std::vector<std::string> conflicts;
};

// Classifies every page of `db`.
PageAccount accountPages(const Database& db);

}  // namespace jet
