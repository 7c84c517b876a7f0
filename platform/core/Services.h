// The services of the running engine, reachable from anywhere on the main thread. The engine (or a
// test fixture) installs them; code below the engine only reads them.
#pragma once

namespace bd {

class GameClock;
class Random;
class Scene;
class RoutineScheduler;
class DelayedCalls;
class TweenManager;
class SaveStore;
class PhysicsWorld;
class Input;
class AudioSystem;
class HttpClient;
class CameraRig;
class ResourceStore;

struct Services {
    GameClock* clock = nullptr;
    Random* random = nullptr;
    Scene* scene = nullptr;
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

// The installed services. Fields are null until something installs them.
Services& services();

// Installs a set of services for its lifetime and puts the previous set back afterwards.
class ScopedServices {
  public:
    explicit ScopedServices(const Services& s);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

  private:
    Services previous_;
};

}  // namespace bd
