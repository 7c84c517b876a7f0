// The scene: owns its objects and drives their components' lifecycle in the order the engine's
// frame loop calls it. Creation of every object made before begin() precedes any start step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Services.h"
#include "platform/scene/SceneObject.h"

namespace bd {

class Camera;

class Scene {
  public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A new empty object at the top level or under a parent.
    SceneObject& create(std::string name, SceneObject* parent = nullptr);
    // A deep copy of a template (or of any object), components included, at the top level or
    // under a parent; placed at the original's local values.
    SceneObject& instantiate(const SceneObject& original, SceneObject* parent = nullptr);
    SceneObject& instantiate(const SceneObject& original, const Vec3& position, const Quat& rotation);
    // Destroys the object and its children at the end of the frame (flushDestroyed).
    void destroy(SceneObject& object);

    // The services of the engine that owns this scene; the engine sets them once, before anything
    // is created. A scene outside any engine has none (all null).
    void setServices(const Services& services) { services_ = services; }
    const Services& services() const { return services_; }

    // --- lifecycle, driven by the engine ---
    // Creation: awake and onEnable for every object so far, in creation order.
    void begin();
    bool begun() const { return begun_; }
    // Before-first-frame step of every component that became live since the last call.
    void runStarts();
    void update();
    void fixedUpdate();
    void flushDestroyed();
    void applicationPause(bool paused);
    void applicationQuit();
    // Destroys everything at once (scene end); onDisable and onDestroy run.
    void clear();

    // --- queries ---
    // First live component of type T in creation order.
    template <typename T>
    T* find() const;
    template <typename T>
    std::vector<T*> findAll(bool includeInactive = false) const;
    SceneObject* findByName(std::string_view name) const;
    std::size_t rootCount() const { return roots_.size(); }
    SceneObject* root(std::size_t i) const { return roots_[i].get(); }
    std::size_t objectCount() const;

    // Cameras that are live in this scene (enabled on an active object), in the order they became
    // live; Camera keeps the list through its onEnable/onDisable.
    const std::vector<Camera*>& liveCameras() const { return cameras_; }
    void addLiveCamera(Camera& camera);
    void removeLiveCamera(const Camera& camera);

    // Templates are objects outside any scene.
    static std::unique_ptr<SceneObject> makeTemplate(std::string name);

  private:
    friend class SceneObject;
    friend class Component;
    void adoptRoot(std::unique_ptr<SceneObject> object);
    std::unique_ptr<SceneObject> releaseRoot(SceneObject* object);
    void registerTree(SceneObject& object);
    void registerComponent(Component& c);
    void unregisterTree(SceneObject& object);
    void refreshLive(Component& c);
    void refreshLiveTree(SceneObject& object);
    void compactRegistries();
    void stopRoutinesOf(const Component& c);
    static int& slotOf(Component& c, bool fixed);
    void joinList(std::vector<Component*>& list, Component& c, bool fixed);
    void leaveList(std::vector<Component*>& list, Component& c, bool fixed);
    void walkFixed();
    void walkUpdaters();
    // The busy bits follow the updaters' slots; a change to the list during the walk first keeps
    // the list as it was, which the rest of the walk then goes through.
    void updatersChanging();
    void setBusy(std::size_t slot, bool busy);
    bool busy(std::size_t slot) const { return (busy_[slot / 64] >> (slot % 64)) & 1u; }

    Services services_;
    std::vector<Camera*> cameras_;
    std::vector<std::unique_ptr<SceneObject>> roots_;
    std::vector<Component*> all_;  // creation order; null where destroyed
    // Live components that override update() / fixedUpdate(), in the order they became live; the
    // frame walks only these (inactive pooled objects cost nothing per frame).
    std::vector<Component*> updaters_;
    std::vector<Component*> fixedUpdaters_;
    std::vector<Component*> walk_;  // snapshot of one list while it is walked (reused)
    // Bit i: updaters_[i] is not idle. Most updaters are idle (every block's effect waits to be
    // played), and the frame's walk goes from one busy updater to the next by these bits: in the
    // 40-bar level about 100 of 1,000, which saves ~8,000 instructions a frame against looking at
    // each (callgrind, the headless frame).
    std::vector<std::uint64_t> busy_;
    bool walkingUpdaters_ = false;
    bool walkFromSnapshot_ = false;  // the list changed in this walk: walk_ holds it as it began
    std::vector<Component*> startQueue_;
    std::vector<SceneObject*> destroyQueue_;
    bool begun_ = false;
    bool registriesDirty_ = false;
    bool clearing_ = false;
};

template <typename T>
T* Scene::find() const {
    for (Component* c : all_)
        if (c && c->isActiveAndEnabled())
            if (auto* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
}

template <typename T>
std::vector<T*> Scene::findAll(bool includeInactive) const {
    std::vector<T*> out;
    for (Component* c : all_)
        if (c && (includeInactive || c->isActiveAndEnabled()))
            if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
}

}  // namespace bd
