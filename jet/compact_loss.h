// One thing a compaction of a damaged source could not carry over as it was: a row
// it dropped, a value it nulled, or a structure it rebuilt from the rows.
#pragma once

#include <string>

namespace jet {

struct CompactLoss {
  enum class Kind { kRowDropped, kValueNulled, kStructureRebuilt };
  Kind kind = Kind::kRowDropped;
  std::string table;     // the table's name in the copy
  std::string location;  // where it was in the source: "page 18 row 3", "page 18", "index 2"
  int number = 0;        // the engine's error number for the damage
  std::string description;
};

}  // namespace jet
