/*
 * Forwards routine and delayed-call requests to the engine's services, using this object's
 * Component address as the owner key by which its routines are stopped together.
 */
#include "platform/scene/Behaviour.h"

#include <cassert>

#include "platform/core/Services.h"

namespace bd {

Behaviour::~Behaviour() {
    if (routines_) routines_->stopAllOwnedBy(static_cast<const Component*>(this));
}

RoutineHandle Behaviour::startRoutine(Routine routine) {
    RoutineScheduler* s = services().routines;
    // Routines run only in a scene that an engine runs; anywhere else this is a wiring mistake.
    assert(s && "startRoutine outside a scene run by an engine");
    if (!s) return {};
    // Set before the start, since the routine runs at once and may call stopAllRoutines, which
    // looks only at this field.
    routines_ = s;
    return s->start(std::move(routine), static_cast<const Component*>(this));
}

RoutineScheduler* Behaviour::scheduler() const {
    return routines_ ? routines_ : services().routines;
}

void Behaviour::stopRoutine(RoutineHandle handle) {
    if (RoutineScheduler* s = scheduler()) s->stop(handle);
}

void Behaviour::stopAllRoutines() {
    if (routines_) routines_->stopAllOwnedBy(static_cast<const Component*>(this));
}

bool Behaviour::routineRunning(RoutineHandle handle) const {
    const RoutineScheduler* s = scheduler();
    return s && s->running(handle);
}

std::uint64_t Behaviour::invoke(float seconds, DelayedCalls::Fn fn) {
    DelayedCalls* d = services().delayed;
    assert(d && "invoke outside a scene run by an engine");
    if (!d) return 0;
    // The watch ties the call to this component's lifetime. Real ids start at 1, so the 0 above
    // means nothing was scheduled.
    return d->after(seconds, std::move(fn), watch());
}

}  // namespace bd
