#include "platform/physics/BulletMemory.h"

#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btQuickprof.h>

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define BD_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define BD_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define BD_POISON(p, n) ((void)(p), (void)(n))
#define BD_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace bd::detail {

namespace {

// Every block starts with a header: its size class, and while it is free the next free block of
// its class. 16 bytes keep what Bullet gets aligned as malloc's own blocks are.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kSmallest = 64;  // size classes: 64 bytes, doubling up to 8 KB
constexpr int kClasses = 8;
constexpr std::uint32_t kLarge = 0xffffffffu;  // larger blocks go to the heap and back

struct Header {
    std::uint32_t sizeClass;
    Header* next;
};
static_assert(sizeof(Header) <= kHeader);

// No lock: Bullet runs on one thread only. The game steps its one world on its main thread, the
// world is btDiscreteDynamicsWorld (not Bullet's multithreaded one, so Bullet starts no threads of
// its own), and nothing else makes or frees Bullet objects. Debug builds check it.
bool g_pooled = true;
Header* g_free[kClasses] = {};  // the blocks themselves, so leak checkers see them held
std::uint64_t g_heapAllocations = 0;

#ifndef NDEBUG
bool onBulletThread() {
    static const std::thread::id first = std::this_thread::get_id();
    return std::this_thread::get_id() == first;
}
#endif

int classOf(std::size_t size) {
    std::size_t capacity = kSmallest;
    for (int c = 0; c < kClasses; ++c, capacity *= 2)
        if (size <= capacity) return c;
    return -1;
}

std::size_t capacityOf(int c) {
    return kSmallest << c;
}

void* allocate(std::size_t size) {
    assert(onBulletThread() && "Bullet is used from one thread only");
    const int c = g_pooled ? classOf(size) : -1;
    if (c >= 0) {
        if (Header* h = g_free[c]) {
            g_free[c] = h->next;
            char* user = reinterpret_cast<char*>(h) + kHeader;
            BD_UNPOISON(user, capacityOf(c));
            return user;
        }
    }
    const std::size_t bytes = c >= 0 ? capacityOf(c) : size;
    void* raw = std::malloc(kHeader + bytes);
    if (!raw) return nullptr;
    ++g_heapAllocations;
    new (raw) Header{c >= 0 ? static_cast<std::uint32_t>(c) : kLarge, nullptr};
    return static_cast<char*>(raw) + kHeader;
}

void release(void* p) {
    if (!p) return;
    assert(onBulletThread() && "Bullet is used from one thread only");
    Header* h = reinterpret_cast<Header*>(static_cast<char*>(p) - kHeader);
    if (h->sizeClass == kLarge) {
        std::free(h);
        return;
    }
    BD_POISON(p, capacityOf(static_cast<int>(h->sizeClass)));  // a use after free still shows under ASan
    h->next = g_free[h->sizeClass];
    g_free[h->sizeClass] = h;
}

void noProfileZoneEnter(const char*) {}
void noProfileZoneLeave() {}

}  // namespace

void installBulletMemory() {
    static const bool installed = [] {
        btAlignedAllocSetCustom(allocate, release);
        btSetCustomEnterProfileZoneFunc(noProfileZoneEnter);
        btSetCustomLeaveProfileZoneFunc(noProfileZoneLeave);
        return true;
    }();
    (void)installed;
}

void setBulletMemoryPooled(bool pooled) {
    g_pooled = pooled;
}

std::uint64_t bulletHeapAllocations() {
    return g_heapAllocations;
}

}  // namespace bd::detail
