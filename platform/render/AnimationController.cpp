/*
 * Stores named parameters in a small vector searched in order, and logs what happens to them in a
 * ring of events. Setters go through obtain(), which creates or retypes a parameter, while
 * readers, reset and consume use find() and never create one. Changes then pass to record(), which
 * appends until the ring is full and afterwards overwrites the oldest slot at next_.
 */
#include "platform/render/AnimationController.h"

#include "platform/core/Log.h"

namespace bd {

// A capacity of 0 is raised to 1 because the ring index is taken modulo capacity_.
AnimationController::AnimationController(std::size_t eventCapacity)
    : capacity_(eventCapacity == 0 ? 1 : eventCapacity) {
    ring_.reserve(capacity_);
    params_.reserve(8);
}

// The ring, its index and the event total are left at their defaults; only the parameters are
// copied, and their set counts are then cleared.
AnimationController::AnimationController(const AnimationController& other)
    : Component(other), params_(other.params_), capacity_(other.capacity_) {
    ring_.reserve(capacity_);
    for (Param& p : params_) p.sets = 0;
}

AnimationController::Param* AnimationController::find(std::string_view name) {
    for (Param& p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

const AnimationController::Param* AnimationController::find(std::string_view name) const {
    for (const Param& p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

// The returned reference holds only until another parameter is added, since push_back may move the
// vector's elements. A change of kind clears the value but keeps the set count.
AnimationController::Param& AnimationController::obtain(std::string_view name, ParamKind kind) {
    if (Param* p = find(name)) {
        if (p->kind != kind) {
            // A name used both ways is a scene mistake; the parameter takes the newer use.
            Log::warning("AnimationController: parameter \"" + std::string(name) + "\" used as " +
                         (kind == ParamKind::Bool ? "bool" : "trigger") + " but was a " +
                         (p->kind == ParamKind::Bool ? "bool" : "trigger"));
            p->kind = kind;
            p->value = false;
        }
        return *p;
    }
    params_.push_back(Param{std::string(name), kind, false, 0});
    return params_.back();
}

// Overwrites the value of an existing bool too, without counting a set or recording an event.
void AnimationController::addBool(std::string_view name, bool initial) {
    obtain(name, ParamKind::Bool).value = initial;
}

void AnimationController::addTrigger(std::string_view name) {
    obtain(name, ParamKind::Trigger);
}

void AnimationController::setBool(std::string_view name, bool value) {
    // Must be checked before obtain(), which would create the parameter. It makes the first
    // setBool(name, false) record an event although a new value is already false; repeating it
    // only raises the count.
    const bool existed = find(name) != nullptr;
    Param& p = obtain(name, ParamKind::Bool);
    ++p.sets;
    if (existed && p.value == value) return;
    p.value = value;
    record(EventKind::BoolChanged, name, value);
}

bool AnimationController::getBool(std::string_view name) const {
    const Param* p = find(name);
    return p && p->kind == ParamKind::Bool && p->value;
}

// Records an event on every call, even if the trigger is already set.
void AnimationController::setTrigger(std::string_view name) {
    Param& p = obtain(name, ParamKind::Trigger);
    ++p.sets;
    p.value = true;
    record(EventKind::TriggerSet, name, true);
}

void AnimationController::resetTrigger(std::string_view name) {
    Param* p = find(name);
    if (!p || p->kind != ParamKind::Trigger) return;
    p->value = false;
    record(EventKind::TriggerReset, name, false);
}

bool AnimationController::isTriggerSet(std::string_view name) const {
    const Param* p = find(name);
    return p && p->kind == ParamKind::Trigger && p->value;
}

// Setting is not queued: two setTrigger calls before a consume give one true, then false.
bool AnimationController::consumeTrigger(std::string_view name) {
    Param* p = find(name);
    if (!p || p->kind != ParamKind::Trigger || !p->value) return false;
    p->value = false;
    record(EventKind::TriggerConsumed, name, false);
    return true;
}

std::uint64_t AnimationController::setCount(std::string_view name) const {
    const Param* p = find(name);
    return p ? p->sets : 0;
}

void AnimationController::record(EventKind kind, std::string_view name, bool value) {
    ++eventCount_;
    if (ring_.size() < capacity_) {
        ring_.push_back(Event{kind, std::string(name), value});
        // While filling, next_ is the size, and it wraps to 0 when the last slot is taken, which
        // is then the oldest event.
        next_ = ring_.size() % capacity_;
        return;
    }
    Event& slot = ring_[next_];
    slot.kind = kind;
    slot.name.assign(name);
    slot.value = value;
    next_ = (next_ + 1) % capacity_;
}

std::vector<AnimationController::Event> AnimationController::recentEvents() const {
    std::vector<Event> out;
    out.reserve(ring_.size());
    if (ring_.size() < capacity_) {
        out = ring_;
        return out;
    }
    // In a full ring next_ marks the oldest event. With capacity 3, events A, B, C, D leave D, B,
    // C and next_ = 1, so the output is B, C, D.
    for (std::size_t i = 0; i < ring_.size(); ++i) out.push_back(ring_[(next_ + i) % capacity_]);
    return out;
}

const AnimationController::Event* AnimationController::lastEvent() const {
    if (ring_.empty()) return nullptr;
    // Adding capacity_ first keeps the unsigned subtraction from wrapping when next_ is 0. The
    // pointer returned refers to a slot that later events may overwrite.
    const std::size_t i = (next_ + capacity_ - 1) % capacity_;
    return &ring_[i];
}

// eventCount_ is kept, as it counts events no longer held.
void AnimationController::clearEvents() {
    ring_.clear();
    next_ = 0;
}

}  // namespace bd
