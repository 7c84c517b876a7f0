#include "platform/scene/Behaviour.h"

#include "platform/core/Services.h"

namespace bd {

Behaviour::~Behaviour() {
    if (services().routines) services().routines->stopAllOwnedBy(static_cast<const Component*>(this));
}

RoutineHandle Behaviour::startRoutine(Routine routine) {
    RoutineScheduler* s = services().routines;
    if (!s) return {};
    return s->start(std::move(routine), static_cast<const Component*>(this));
}

void Behaviour::stopRoutine(RoutineHandle handle) {
    if (services().routines) services().routines->stop(handle);
}

void Behaviour::stopAllRoutines() {
    if (services().routines) services().routines->stopAllOwnedBy(static_cast<const Component*>(this));
}

bool Behaviour::routineRunning(RoutineHandle handle) const {
    return services().routines && services().routines->running(handle);
}

std::uint64_t Behaviour::invoke(float seconds, DelayedCalls::Fn fn) {
    DelayedCalls* d = services().delayed;
    if (!d) return 0;
    return d->after(seconds, std::move(fn), watch());
}

}  // namespace bd
