// A component is one piece of a scene object: a behaviour of the game, or a platform part such as
// a collider or a particle effect. Components receive the lifecycle calls of their object:
//
//   awake        once, when the object is first active in a running scene (creation)
//   onEnable     each time the component becomes active and enabled
//   start        once, before the component's first frame step
//   update       every frame;  fixedUpdate  every physics step
//   onCollisionEnter / onTriggerEnter   contacts and trigger entries, naming the other object
//   onApplicationPause(paused) / onApplicationQuit
//   onDisable    each time it stops being active and enabled;  onDestroy  when destroyed
#pragma once

#include <memory>

#include "platform/core/Lifetime.h"

namespace bd {

class SceneObject;
class Scene;
struct Services;

class Component {
  public:
    Component() = default;
    // A copy (template instantiation) starts a fresh life: not attached, not awoken, not started.
    Component(const Component& other) : enabled_(other.enabled_) {}
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    SceneObject& object() const { return *object_; }
    bool attached() const { return object_ != nullptr; }
    // The scene of this component's object; null when not attached or on a template.
    Scene* scene() const;

    bool enabled() const { return enabled_; }
    // Switches the component on or off; onEnable/onDisable follow when its object is active.
    void setEnabled(bool enabled);
    // Enabled, on an object active in a running scene.
    bool isActiveAndEnabled() const { return live_; }
    // Its creation step (awake) has run: it was active in a running scene at least once.
    bool awoken() const { return awoken_; }

    // The services of the engine whose scene this component is in. A component that is not in a
    // scene (a template's, or one not attached yet) gets a set of nulls: nothing runs it there.
    const Services& services() const;

    LifetimeWatch watch() const { return lifetime_.watch(); }

    virtual void awake() {}
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void fixedUpdate() {}
    virtual void onCollisionEnter(SceneObject& /*other*/) {}
    virtual void onTriggerEnter(SceneObject& /*other*/) {}
    virtual void onApplicationPause(bool /*paused*/) {}
    virtual void onApplicationQuit() {}
    virtual void onDestroy() {}

  protected:
    // While set, update() would do nothing (an effect waiting to be played): the scene's walk
    // passes over the component without calling it. Its place in the walk is kept.
    void setUpdateIdle(bool idle);

  private:
    friend class SceneObject;
    friend class Scene;
    using CloneFn = std::unique_ptr<Component> (*)(const Component&);

    SceneObject* object_ = nullptr;
    CloneFn clone_ = nullptr;
    bool enabled_ = true;
    bool live_ = false;
    bool awoken_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool wantsUpdate_ = false;
    bool wantsFixedUpdate_ = false;
    bool updateIdle_ = false;
    int updateSlot_ = -1;  // position in the scene's list of live updaters, -1 when not in it
    int fixedSlot_ = -1;
    Lifetime lifetime_;
};

}  // namespace bd
