// The system tables the engine and Access make in a database, known by their
// columns: the catalog names them, but a definition whose catalog row is lost that
// holds exactly the columns (names and types) of one of them is that table, and
// takes back its name and catalog flags (the copy places and finds its system
// tables by name).
#pragma once

#include <cstdint>

#include "jet/database.h"

namespace jet {

struct SystemTable {
  const char* name;
  uint32_t flags;  // its catalog row's Flags
  // A table of columns so common that a user's table may have them too is taken
  // for this one only beside the table named here, which Access makes with it.
  const char* company = nullptr;
};

// The system table whose columns `table` holds, whatever their order; nullptr for
// any other.
const SystemTable* systemTableLike(const Table& table);

}  // namespace jet
