// Internal to platform/physics: the memory Bullet allocates from. Bullet frees some of its arrays
// and allocates them again within every step (the list of a fast body's predictive contacts is
// cleared, memory and all, on every substep), so freed blocks of up to a few kilobytes are kept in
// free lists by size and handed out again; the heap sees only what Bullet never had before.
// The broadphase makes a tree node for every static collider that comes into play and frees it
// when the collider is parked again. Measured on the level of 40 bars (bench_physics
// BM_PhysicsStep against BM_PhysicsStepPlain/*HeapMemory, where every block comes from the heap
// as with Bullet's own allocator): drag 0 against 11.8 heap allocations a step, fall 0 against
// 5.8; the step takes about as long either way (drag 23.3 against 23.1 µs).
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
