// The program's operator new and delete on Windows: every allocation of the engine
// and the windows goes through the small-object heap (small_object_heap.h), but the
// few page-aligned buffers that reads go into (read_buffer.h), which the runtime's
// aligned operator new makes. Linked into each executable itself, since a
// replacement in a library would not be chosen over the runtime's own.
#include <new>

#include "jet/env/small_object_heap.h"

namespace {

// Constant-initialized: ready before any constructor of the program runs.
jet::SmallObjectHeap heap;

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = heap.allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return heap.allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return heap.allocate(n); }
void operator delete(void* p) noexcept { heap.release(p); }
void operator delete[](void* p) noexcept { heap.release(p); }
void operator delete(void* p, std::size_t) noexcept { heap.release(p); }
void operator delete[](void* p, std::size_t) noexcept { heap.release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap.release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap.release(p); }
