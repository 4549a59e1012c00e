// The program's operator new and delete on Windows: every allocation of the engine
// and the windows goes through the small-object heap (small_object_heap.h), but the
// few page-aligned buffers that reads go into (read_buffer.h), which the runtime's
// aligned operator new makes. Linked into each executable itself, since a
// replacement in a library would not be chosen over the runtime's own.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "jet/env/small_object_heap.h"

namespace {

// Each running thread takes its blocks from a heap of its own, so that the threads
// reading tables at once do not take turns at one lock. A thread holds the first
// heap no running thread holds until it ends; the next thread then holds it, with
// the blocks it kept. A block freed by another thread goes to that thread's heap:
// any heap may keep any block, since none is ever given back. Past kHeaps threads
// at once, the others share by their id. Constant-initialized: ready before any
// constructor of the program runs.
constexpr unsigned kHeaps = 8;
jet::SmallObjectHeap heaps[kHeaps];
std::atomic<uint32_t> held{0};  // a bit per heap a running thread holds
constexpr uintptr_t kShared = 0x100;

void NTAPI giveBack(void* value) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(value);
  if (v != 0 && !(v & kShared)) held.fetch_and(~(uint32_t(1) << (v - 1)));
}

uintptr_t takeHeap() {
  uint32_t now = held.load();
  for (;;) {
    unsigned k = 0;
    while (k < kHeaps && (now & (uint32_t(1) << k))) ++k;
    if (k == kHeaps) return kShared | (1 + (GetCurrentThreadId() >> 2) % kHeaps);
    if (held.compare_exchange_weak(now, now | (uint32_t(1) << k))) return 1 + k;
  }
}

// The calling thread's heap. Looking it up leaves the thread's last error as it
// was: an allocation may come between a failed call and the reading of its error.
jet::SmallObjectHeap& heap() {
  static const DWORD slot = FlsAlloc(giveBack);
  const DWORD error = GetLastError();
  uintptr_t v = reinterpret_cast<uintptr_t>(FlsGetValue(slot));
  if (v == 0) {
    v = takeHeap();
    FlsSetValue(slot, reinterpret_cast<void*>(v));
  }
  SetLastError(error);
  return heaps[(v & ~kShared) - 1];
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = heap().allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return heap().allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return heap().allocate(n); }
void operator delete(void* p) noexcept { heap().release(p); }
void operator delete[](void* p) noexcept { heap().release(p); }
void operator delete(void* p, std::size_t) noexcept { heap().release(p); }
void operator delete[](void* p, std::size_t) noexcept { heap().release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap().release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap().release(p); }
