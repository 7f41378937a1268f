/*
 * Replaces the global new and delete operators with versions built on malloc, posix_memalign and
 * free, which add one to a shared counter while a shared flag is set. Both are process-wide, so
 * allocations from other threads count too. A measurement calls reset, resume, the code under
 * test, pause, then count; reset leaves the flag as it is.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define LYRANT_COUNT_ALLOCATIONS 0
#else
#define LYRANT_COUNT_ALLOCATIONS 1
#endif

namespace {
// Both start from constant initialisation, so they are ready even if another file's static
// constructors allocate first.
std::atomic<long> gAllocations{0};
std::atomic<bool> gCounting{false};
}  // namespace

namespace alloccount {

// With counting compiled out count() stays 0, so a caller needs this to tell "no allocations" from
// "not measured".
bool available() { return LYRANT_COUNT_ALLOCATIONS != 0; }

void reset() { gAllocations.store(0, std::memory_order_relaxed); }
void resume() { gCounting.store(true, std::memory_order_seq_cst); }
void pause() { gCounting.store(false, std::memory_order_seq_cst); }
long count() { return gAllocations.load(std::memory_order_relaxed); }

}  // namespace alloccount

#if LYRANT_COUNT_ALLOCATIONS
// The request is counted before malloc runs, so a failed one counts as well. A zero size becomes 1
// because malloc(0) may return null, which operator new would report as std::bad_alloc.
static void* countedAlloc(std::size_t n) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
static void* countedAlignedAlloc(std::size_t n, std::align_val_t a) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    // posix_memalign rejects alignments smaller than a pointer: a request for 4 becomes 8 where
    // pointers take 8 bytes.
    const std::size_t align = std::max(static_cast<std::size_t>(a), sizeof(void*));
    if (posix_memalign(&p, align, n ? n : 1) != 0) return nullptr;
    return p;
}
void* operator new(std::size_t n) {
    if (void* p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
// The nothrow forms hand the null back instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = countedAlignedAlloc(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    if (void* p = countedAlignedAlloc(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAlignedAlloc(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAlignedAlloc(n, a);
}
// One free fits all the forms below, since it releases memory from both malloc and posix_memalign;
// size and alignment are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#endif
