#include "jet/read/damage.h"

#include "jet/error.h"

namespace jet {

void throwDamaged(const std::string& path, const std::string& what) {
  throw Error(kDamaged, "\"" + path + "\" is damaged: " + what + ". Restore it from a backup.");
}

std::string pageName(uint32_t page) { return "page " + std::to_string(page); }

std::string rowName(uint32_t page, uint32_t row) {
  return "page " + std::to_string(page) + " row " + std::to_string(row);
}

}  // namespace jet
