// The program's memmove, memcpy and memset on Windows (byte_moves.h), in place of
// the C runtime's: the compiler's own calls and the C++ library's go to these.
// Linked into each executable itself, with its operator new (heap_win32.cc).
#include <cstddef>

#include "jet/env/byte_moves.h"

extern "C" {

void* memmove(void* to, const void* from, size_t n) { return jet::moveBytes(to, from, n); }
void* memcpy(void* to, const void* from, size_t n) { return jet::moveBytes(to, from, n); }
void* memset(void* to, int value, size_t n) { return jet::fillBytes(to, value, n); }

}
