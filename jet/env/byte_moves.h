// memmove, memcpy and memset of our own for the Windows build (memory_win32.cc):
// the C runtime Wine gives a 32-bit program copies with string instructions one
// to four bytes at a time at both ends of every block, and the engine copies many
// blocks of a few bytes (values, keys, row slots), so that under Wine a quarter of
// every thread's time went into memmove. Blocks up to 64 bytes are copied with
// whole-word loads and stores, every load made before the first store, so that
// overlapping blocks come out right; longer ones with `rep movsb`, which recent
// x86 processors run at full speed, or backwards word by word where the target
// overlaps the end of the source. x86 only, as the Windows build is.
#pragma once

#include <cstddef>

namespace jet {

void* moveBytes(void* to, const void* from, size_t n);
void* fillBytes(void* to, int value, size_t n);

}  // namespace jet
