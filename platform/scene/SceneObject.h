// A scene object: name, tag, active flag, a transform (local position, rotation, scale under a
// parent) and its components. Objects live in a Scene, or outside any scene as templates that
// the scene copies (deep copy, components included).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Lifetime.h"
#include "platform/core/Math.h"
#include "platform/scene/Component.h"

namespace bd {

class Scene;

// Told of every change that may move an object's world matrix (its own position, rotation or
// scale, its parent, or anything above it), whether the matrix is stale already or not: a reader
// that keeps what it worked out from the matrix can then leave the object alone until it is told.
class MoveListener {
  public:
    // ownPositionOnly: the object's own local position changed, nothing else this time, so the
    // world axes are as they were.
    virtual void worldMoved(bool ownPositionOnly) = 0;

  protected:
    MoveListener() = default;
    MoveListener(const MoveListener&) {}  // a copy is in no object's list
    MoveListener& operator=(const MoveListener&) { return *this; }
    ~MoveListener() = default;

  private:
    friend class SceneObject;
    MoveListener* nextListener_ = nullptr;
};

class SceneObject {
  public:
    explicit SceneObject(std::string name = "Object");
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    // --- identity ---
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    // The scene this object is in; null for templates.
    Scene* scene() const { return scene_; }

    // --- active state ---
    bool activeSelf() const { return activeSelf_; }
    // Active itself and all its parents.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool active);

    // --- hierarchy ---
    SceneObject* parent() const { return parent_; }
    // Moves the object under a new parent (null: top level). With keepWorld, its world placement
    // stays; otherwise its local values stay.
    void setParent(SceneObject* parent, bool keepWorld = true);
    std::size_t childCount() const { return children_.size(); }
    // Room for that many children, so that parenting them later does not grow the list.
    void reserveChildren(std::size_t count) { children_.reserve(count); }
    SceneObject* child(std::size_t index) const {
        return index < children_.size() ? children_[index].get() : nullptr;
    }
    // Creates an empty child (templates use this to build their parts).
    SceneObject& addChild(std::string name);
    bool isChildOf(const SceneObject& ancestor) const;

    // --- transform ---
    const Vec3& localPosition() const { return localPosition_; }
    void setLocalPosition(const Vec3& p) {
        localPosition_ = p;
        markDirty(true);
    }
    const Quat& localRotation() const { return localRotation_; }
    void setLocalRotation(const Quat& q);
    Vec3 localEulerAngles() const { return quatToEuler(localRotation_); }
    void setLocalEulerAngles(const Vec3& degrees) { setLocalRotation(eulerToQuat(degrees)); }
    const Vec3& localScale() const { return localScale_; }
    void setLocalScale(const Vec3& s);

    // The usual case (a root, or under a clean parent that only moves) is worked out inline: the
    // game asks some 550 world positions a frame (the autopilot, the bars, the bobbing blocks,
    // the physics' filing by height), and the call cost more than the sum (~8,000 instructions
    // of the headless frame's 141,100; callgrind).
    Vec3 position() const {
        if (!parent_) return localPosition_;
        if (!parent_->worldDirty_ && parent_->worldTranslationOnly_)
            return Vec3(parent_->world_[3]) + localPosition_;
        return positionUnderParent();
    }
    void setPosition(const Vec3& world) {
        if (!parent_) {
            setLocalPosition(world);
            return;
        }
        if (!parent_->worldDirty_ && parent_->worldTranslationOnly_) {
            setLocalPosition(world - Vec3(parent_->world_[3]));
            return;
        }
        setPositionUnderParent(world);
    }
    Quat rotation() const;
    void setRotation(const Quat& world);
    Vec3 eulerAngles() const { return quatToEuler(rotation()); }
    void setEulerAngles(const Vec3& degrees) { setRotation(eulerToQuat(degrees)); }
    // Product of the scales up the hierarchy (exact for unrotated or uniformly scaled parents).
    Vec3 lossyScale() const;
    const Mat4& localToWorld() const {
        if (worldDirty_) refreshWorld();
        return world_;
    }
    Mat4 worldToLocal() const;
    // Changes whenever the world matrix may change (this object or a parent moved, turned,
    // scaled or was reparented): a reader that keeps what it worked out from the matrix (the
    // physics world's static colliders) compares it to know that is still good without asking
    // for the matrix.
    std::uint64_t worldVersion() const { return worldVersion_; }
    // A listener told of every change that may move the world matrix from now on, until it is
    // removed (before it or this object goes).
    void addMoveListener(MoveListener& listener);
    void removeMoveListener(MoveListener& listener);

    // --- components ---
    template <typename T, typename... Args>
    T& add(Args&&... args);
    template <typename T>
    T* get() const;
    // On this object or its descendants, depth first, this object first.
    template <typename T>
    T* getInChildren(bool includeInactive = true) const;
    // On this object or its nearest ancestor that has one.
    template <typename T>
    T* getInParent() const;
    template <typename T>
    void getAll(std::vector<T*>& out) const;
    std::size_t componentCount() const { return components_.size(); }
    Component* component(std::size_t i) const { return components_[i].get(); }

    // --- lifetime ---
    LifetimeWatch watch() const { return lifetime_.watch(); }
    bool destroyPending() const { return destroyPending_; }

    // --- events from the physics layer ---
    void sendCollisionEnter(SceneObject& other);
    void sendTriggerEnter(SceneObject& other);

  private:
    friend class Scene;
    friend class Component;
    Component& attach(std::unique_ptr<Component> c, Component::CloneFn clone, bool wantsUpdate,
                      bool wantsFixed);
    // Inline, as most calls find the matrix stale already and only tell the listeners (a bar's
    // sliding blocks; ~3,000 instructions of the headless frame as a call; callgrind).
    void markDirty(bool ownPositionOnly = false) {
        for (MoveListener* l = moveListeners_; l; l = l->nextListener_) l->worldMoved(ownPositionOnly);
        if (!worldDirty_) markStale();
    }
    void markStale();
    void refreshWorld() const;
    Vec3 positionUnderParent() const;
    void setPositionUnderParent(const Vec3& world);
    // Its local rotation is exactly none, bit for bit, and its scale positive and finite.
    bool isUnturnedAndGrown() const;
    // The world matrix only moves (no turn, no scale): bar and level parents. Read with world_.
    bool worldTranslationOnly() const {
        localToWorld();
        return worldTranslationOnly_;
    }
    void refreshActive(bool parentActive);
    void setSceneRecursive(Scene* scene);
    std::unique_ptr<SceneObject> cloneTree() const;
    std::unique_ptr<SceneObject> detachChild(SceneObject* child);

    std::string name_;
    std::string tag_ = "Untagged";
    Scene* scene_ = nullptr;
    SceneObject* parent_ = nullptr;
    MoveListener* moveListeners_ = nullptr;  // before the components, which may remove theirs as they go
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Vec3 localPosition_{0.f};
    Quat localRotation_{1.f, 0.f, 0.f, 0.f};
    Vec3 localScale_{1.f};
    mutable Mat4 world_{1.f};
    mutable bool worldDirty_ = true;
    std::uint64_t worldVersion_ = 1;
    mutable bool worldTranslationOnly_ = true;
    mutable bool worldUnitAxes_ = true;  // the world axes are exactly (1,0,0), (0,1,0), (0,0,1)
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyPending_ = false;
    std::size_t rootIndex_ = 0;  // position in the scene's root list while at top level
    Lifetime lifetime_;
};

// A reference to a scene object or component that reads as null once its target is destroyed.
template <typename T>
class Ref {
  public:
    Ref() = default;
    Ref(T* target) : target_(target), watch_(target ? target->watch() : LifetimeWatch{}) {}
    T* get() const { return target_ && watch_.alive() ? target_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // True when it was set to a target that no longer exists.
    bool expired() const { return target_ && !watch_.alive(); }

  private:
    T* target_ = nullptr;
    LifetimeWatch watch_;
};

// --- template definitions ---

template <typename T, typename... Args>
T& SceneObject::add(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "add<T>: T must be a Component");
    static_assert(std::is_copy_constructible_v<T>, "components are copied when templates are instantiated");
    constexpr bool wantsUpdate = !std::is_same_v<decltype(&T::update), void (Component::*)()>;
    constexpr bool wantsFixed = !std::is_same_v<decltype(&T::fixedUpdate), void (Component::*)()>;
    auto clone = [](const Component& c) -> std::unique_ptr<Component> {
        return std::make_unique<T>(static_cast<const T&>(c));
    };
    return static_cast<T&>(
        attach(std::make_unique<T>(std::forward<Args>(args)...), clone, wantsUpdate, wantsFixed));
}

template <typename T>
T* SceneObject::get() const {
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <typename T>
T* SceneObject::getInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = get<T>()) return t;
    for (const auto& child : children_)
        if (T* t = child->getInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <typename T>
T* SceneObject::getInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (T* t = o->get<T>()) return t;
    return nullptr;
}

template <typename T>
void SceneObject::getAll(std::vector<T*>& out) const {
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
}

}  // namespace bd
