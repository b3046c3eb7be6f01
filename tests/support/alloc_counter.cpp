/*
 * Replaces the global operator new and delete so that C++ allocations are counted on their way to
 * malloc. Two counts advance together, one for the thread and one for the process. A counter
 * object keeps the thread's count from its construction and later subtracts it.
 */
#include "support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local size_t t_allocations = 0;
std::atomic<size_t> g_allocations{0};

void *CountedAllocate(size_t size) {
  ++t_allocations;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken below for running out of memory.
  if (size == 0) size = 1;
  void *p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void *CountedAllocateAligned(size_t size, std::align_val_t align) {
  ++t_allocations;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  size_t alignment = static_cast<size_t>(align);
  if (size == 0) size = 1;
  // aligned_alloc wants a multiple of the alignment: 20 bytes aligned to 32 become (20 + 31) / 32
  // * 32 = 32.
  size = (size + alignment - 1) / alignment * alignment;
  void *p = std::aligned_alloc(alignment, size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void *operator new(size_t size) { return CountedAllocate(size); }
void *operator new[](size_t size) { return CountedAllocate(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  // The request is counted before malloc is tried, so a failed one counts too; the bad_alloc
  // becomes the null that nothrow callers expect.
  try {
    return CountedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
  try {
    return CountedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void *operator new(size_t size, std::align_val_t align) {
  return CountedAllocateAligned(size, align);
}
void *operator new[](size_t size, std::align_val_t align) {
  return CountedAllocateAligned(size, align);
}
// free takes blocks from both malloc and aligned_alloc, so every form of delete can end here,
// whatever size or alignment it is told.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace zk::test {

size_t ThreadAllocations() { return t_allocations; }
size_t ProcessAllocations() { return g_allocations.load(std::memory_order_relaxed); }

AllocationCounter::AllocationCounter() : start_(t_allocations) {}
AllocationCounter::~AllocationCounter() = default;
// Must be read on the thread that built the counter, since start_ came from that thread's own
// count.
size_t AllocationCounter::count() const { return t_allocations - start_; }

}  // namespace zk::test
