#include "jet/env/table_readers.h"

#include <windows.h>

#include <algorithm>

namespace jet {

unsigned tableReadersAtOnce() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return std::min<unsigned>(2, std::max<unsigned>(1, system.dwNumberOfProcessors));
}

}  // namespace jet
