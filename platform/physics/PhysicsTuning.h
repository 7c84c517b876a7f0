// Internal to platform/physics (its sources, tests and benchmarks): switches that put Bullet's
// plain ways in place of the world's shortcuts, so that a benchmark can weigh each shortcut on
// the game's own load. The game uses the defaults.
#pragma once

namespace bd::detail {

struct PhysicsTuning {
    // Static colliders out of every dynamic body's reach left out of the simulation; off: every
    // static collider stays in play and is placed on every step it moved.
    bool parkFarStatics = true;
};

}  // namespace bd::detail
