#include "jet/env/heap_retention.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace jet {

// Blocks of 1 MiB or more are always mapped, so that freeing one gives it back.
void limitHeapRetention() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace jet
