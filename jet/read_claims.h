// What the reading layers have consumed so far while opening one database. In a
// sound file every TDEF page, index page and LVAL row belongs to exactly one
// object; a file whose pointers make two objects share one is damaged. Refusing it
// also keeps the work of reading proportional to the file, whatever its pointers.
#pragma once

#include <cstdint>
#include <set>

#include "jet/coding.h"

namespace jet {

struct ReadClaims {
  std::set<uint32_t> definitionPages;
  std::set<uint32_t> indexPages;
  std::set<RowPointer> longValueRows;
};

}  // namespace jet
