// Internal to platform/physics: the memory Bullet allocates from. Bullet frees some of its arrays
// and allocates them again within every step (the list of a fast body's predictive contacts is
// cleared, memory and all, on every substep), so freed blocks of up to a few kilobytes are kept in
// free lists by size and handed out again; the heap sees only what Bullet never had before.
#pragma once

#include <cstdint>

namespace bd::detail {

// Routes Bullet's allocations here, and turns off Bullet's own profiling (it reads the clock
// twice for every stage of every step; nothing here reads its figures). Once per process; called
// before any Bullet object is made (by PhysicsWorld).
void installBulletMemory();

// Blocks taken from the heap for Bullet so far.
std::uint64_t bulletHeapAllocations();

// Off: every block is taken from the heap and given back to it, as Bullet's own allocator does
// (still counted), for benchmarks that weigh the free lists. Blocks made either way may be freed
// either way, so the switch can be flipped at any time.
void setBulletMemoryPooled(bool pooled);

}  // namespace bd::detail
