// The program's operator new and delete on Windows: every allocation of the engine
// and the windows goes through the small-object heap (small_object_heap.h), but the
// few page-aligned buffers that reads go into (read_buffer.h), which the runtime's
// aligned operator new makes. Linked into each executable itself, since a
// replacement in a library would not be chosen over the runtime's own.
#include <windows.h>

#include <atomic>
#include <new>

#include "jet/env/small_object_heap.h"

namespace {

// Constant-initialized: ready before any constructor of the program runs.
jet::SmallObjectHeap heap;

// Each thread allocates from a lane of its own, kept in a thread-local slot that
// needs nothing done when the thread ends (its last blocks are freed as it ends).
std::atomic<DWORD> laneSlot{TLS_OUT_OF_INDEXES};
std::atomic<unsigned> threadsSeen{0};

DWORD slot() {
  DWORD now = laneSlot.load(std::memory_order_acquire);
  if (now != TLS_OUT_OF_INDEXES) return now;
  const DWORD made = TlsAlloc();
  if (made == TLS_OUT_OF_INDEXES || laneSlot.compare_exchange_strong(now, made)) return made;
  TlsFree(made);
  return now;
}

// The first thread to allocate, the program's own, takes lane 0; the threads after
// it take the other lanes in turn, so that a table reader's thread never shares
// the program thread's lane.
unsigned laneOfThread(unsigned seen) {
  return seen == 0 ? 0 : 1 + (seen - 1) % (jet::SmallObjectHeap::kLanes - 1);
}

// Leaves the thread's last error as it was: TlsGetValue clears it, and an
// allocation may come between a failed call and the reading of its error.
unsigned lane() {
  const DWORD at = slot();
  if (at == TLS_OUT_OF_INDEXES) return 0;
  const DWORD error = GetLastError();
  // The lane plus one: a slot no thread has set reads 0.
  auto stored = reinterpret_cast<uintptr_t>(TlsGetValue(at));
  if (stored == 0) {
    stored = 1 + laneOfThread(threadsSeen.fetch_add(1, std::memory_order_relaxed));
    TlsSetValue(at, reinterpret_cast<void*>(stored));
  }
  SetLastError(error);
  return unsigned(stored - 1);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = heap.allocate(n, lane())) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return heap.allocate(n, lane()); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return heap.allocate(n, lane()); }
void operator delete(void* p) noexcept { heap.release(p); }
void operator delete[](void* p) noexcept { heap.release(p); }
void operator delete(void* p, std::size_t) noexcept { heap.release(p); }
void operator delete[](void* p, std::size_t) noexcept { heap.release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap.release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap.release(p); }
