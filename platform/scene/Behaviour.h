// Base of the game's behaviours: a component that owns timed routines and delayed calls.
// Disabling a behaviour stops its routines; its delayed calls still run (they end with its object).
#pragma once

#include "platform/routine/Routine.h"
#include "platform/scene/Component.h"

namespace bd {

class Behaviour : public Component {
  public:
    Behaviour() = default;
    // A copy starts with no routines of its own.
    Behaviour(const Behaviour& other) : Component(other) {}
    ~Behaviour() override;

    // Runs the routine now up to its first wait; it is stopped when this behaviour is disabled.
    RoutineHandle startRoutine(Routine routine);
    void stopRoutine(RoutineHandle handle);
    void stopAllRoutines();
    bool routineRunning(RoutineHandle handle) const;

    // Calls fn after the given seconds of game time, unless this behaviour is gone by then.
    std::uint64_t invoke(float seconds, DelayedCalls::Fn fn);

  private:
    // The scheduler of this behaviour's routines: the one it started them on, else its engine's.
    RoutineScheduler* scheduler() const;
    // The scheduler this behaviour started its routines on (its engine's), so that they can be
    // stopped even once the behaviour has left its scene.
    RoutineScheduler* routines_ = nullptr;
};

}  // namespace bd
