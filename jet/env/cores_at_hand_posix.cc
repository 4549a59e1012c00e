#include "jet/env/cores_at_hand.h"

#include <algorithm>
#include <thread>

namespace jet {

unsigned coresAtHand() { return std::min(2u, std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace jet
