#include "jet/env/cores_at_hand.h"

#include <windows.h>

#include <algorithm>

namespace jet {

unsigned coresAtHand() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return std::min<unsigned>(2, std::max<unsigned>(1, system.dwNumberOfProcessors));
}

}  // namespace jet
