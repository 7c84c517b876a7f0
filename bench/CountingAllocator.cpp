/*
 * Replaces the global operator new and delete so that allocations pass through one counting step
 * before malloc or aligned_alloc supplies the memory. That step consults a process-wide switch and
 * a per-thread mark to decide whether the calling thread counts. Deletes leave the counter alone,
 * so it only grows and a caller measures work by subtracting two readings.
 */
#include "bench/CountingAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> g_allocations{0};
std::atomic<bool> g_oneThread{false};
thread_local bool t_counted = false;

}  // namespace

// A named stop for debuggers: every counted allocation passes here.
extern "C" __attribute__((noinline)) void bench_counted_allocation(std::size_t size) {
    // The empty asm claims to use size and touch memory, which keeps the compiler from dropping
    // the call.
    asm volatile("" : : "r"(size) : "memory");
}

namespace {

void count(std::size_t size) {
    if (g_oneThread.load(std::memory_order_relaxed) && !t_counted) return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    bench_counted_allocation(size);
}

void* countedAlloc(std::size_t size) {
    count(size);
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc(std::size_t size, std::align_val_t align) {
    count(size);
    const std::size_t a = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment for aligned_alloc: size 100 at 64 gives 163 / 64 *
    // 64 = 128.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace bench {

long long allocations() {
    return g_allocations.load(std::memory_order_relaxed);
}

void countOnlyThisThread(bool on) {
    // The mark belongs to the calling thread, so the thread that switched this on should also
    // switch it off.
    t_counted = on;
    g_oneThread.store(on, std::memory_order_relaxed);
}

}  // namespace bench

void* operator new(std::size_t size) {
    return countedAlloc(size);
}
void* operator new[](std::size_t size) {
    return countedAlloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    count(size);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    count(size);
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return countedAlignedAlloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return countedAlignedAlloc(size, align);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
