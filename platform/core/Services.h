// The services of one engine: its clock, randomness, timed routines, tweens, saves, physics,
// input, sound, HTTP client and resources. The engine fills one set and hands it to its scene;
// components reach them through their scene (Component::services()). Nothing here is global: two
// engines in one process each have their own set.
#pragma once

#include <cassert>

namespace bd {

class GameClock;
class Random;
class RoutineScheduler;
class DelayedCalls;
class TweenManager;
class SaveStore;
class PhysicsWorld;
class Input;
class AudioSystem;
class HttpClient;
class ResourceStore;

struct Services {
    GameClock* clock = nullptr;
    Random* random = nullptr;
    RoutineScheduler* routines = nullptr;
    DelayedCalls* delayed = nullptr;
    TweenManager* tweens = nullptr;
    SaveStore* saves = nullptr;
    PhysicsWorld* physics = nullptr;
    Input* input = nullptr;
    AudioSystem* audio = nullptr;
    HttpClient* http = nullptr;
    ResourceStore* resources = nullptr;
};

// A service that code relies on. In a scene run by an engine every service is set, so a null one
// is a wiring mistake: debug builds stop here instead of quietly skipping the work.
template <typename T>
T& required(T* service) {
    assert(service && "service missing: not in a scene run by an engine");
    return *service;
}

}  // namespace bd
