// An animation controller: bool parameters and triggers addressed by name (case-sensitive). The
// game sets them ("dead" on the ball, "init" on a block it touches); the renderer reads the
// bools and consumes triggers to play a short reaction. A parameter exists once it is declared
// or first set; reading an unknown one gives false.
//
// The controller keeps the last few events (bool changes and trigger calls) so tests can see
// what the game did, and a count of set calls per parameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/Component.h"

namespace bd {

class AnimationController : public Component {
  public:
    enum class EventKind { BoolChanged, TriggerSet, TriggerReset, TriggerConsumed };
    struct Event {
        EventKind kind;
        std::string name;
        bool value;  // the new bool value; for triggers whether the trigger is set afterwards
    };

    explicit AnimationController(std::size_t eventCapacity = 16);
    // A copy (template instantiation) keeps the parameters and their values; its record and set
    // counts start empty.
    AnimationController(const AnimationController& other);

    // --- declaring (optional; gives a bool its starting value) ---
    void addBool(std::string_view name, bool initial = false);
    void addTrigger(std::string_view name);
    bool hasParameter(std::string_view name) const { return find(name) != nullptr; }

    // --- bools ---
    void setBool(std::string_view name, bool value);
    bool getBool(std::string_view name) const;

    // --- triggers ---
    // A trigger stays set until reset or consumed.
    void setTrigger(std::string_view name);
    void resetTrigger(std::string_view name);
    bool isTriggerSet(std::string_view name) const;
    // True (and clears it) if the trigger was set: the renderer starts the reaction then.
    bool consumeTrigger(std::string_view name);

    // Number of setBool/setTrigger calls for a parameter since creation.
    std::uint64_t setCount(std::string_view name) const;

    // --- record ---
    // The kept events, oldest first (at most the capacity given at construction).
    std::vector<Event> recentEvents() const;
    const Event* lastEvent() const;
    // Events recorded since creation, including those no longer kept.
    std::uint64_t eventCount() const { return eventCount_; }
    void clearEvents();

  private:
    enum class ParamKind { Bool, Trigger };
    struct Param {
        std::string name;
        ParamKind kind;
        bool value;
        std::uint64_t sets;
    };
    Param* find(std::string_view name);
    const Param* find(std::string_view name) const;
    Param& obtain(std::string_view name, ParamKind kind);
    void record(EventKind kind, std::string_view name, bool value);

    std::vector<Param> params_;
    std::vector<Event> ring_;  // fixed size once full; slots are reused
    std::size_t capacity_;
    std::size_t next_ = 0;
    std::uint64_t eventCount_ = 0;
};

}  // namespace bd
