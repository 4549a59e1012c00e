/*
 * Allows two readers given two cores; an unknown count (0) gives one.
 */
#include "jet/env/table_readers.h"

#include <algorithm>
#include <thread>

namespace jet {

unsigned tableReadersAtOnce() { return std::min(2u, std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace jet
