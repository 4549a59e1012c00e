#include "jet/env/heap_retention.h"

namespace jet {

// The Windows heap gives large blocks back to the system when they are freed, and
// the small ones come from the program's own heap (heap_win32.cc).
void limitHeapRetention() {}

}  // namespace jet
