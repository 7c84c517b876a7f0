#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "platform/scene/Scene.h"

namespace bd {

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

// --- active state ---

void SceneObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
    if (scene_) scene_->refreshLiveTree(*this);
}

void SceneObject::refreshActive(bool parentActive) {
    activeInHierarchy_ = parentActive && activeSelf_;
    for (auto& c : children_) c->refreshActive(activeInHierarchy_);
}

// --- hierarchy ---

std::unique_ptr<SceneObject> SceneObject::detachChild(SceneObject* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const std::unique_ptr<SceneObject>& p) { return p.get() == child; });
    assert(it != children_.end());
    std::unique_ptr<SceneObject> owned = std::move(*it);
    children_.erase(it);
    return owned;
}

void SceneObject::setParent(SceneObject* newParent, bool keepWorld) {
    if (newParent == parent_) return;
    assert(newParent != this && (!newParent || !newParent->isChildOf(*this)));
    assert(!newParent || newParent->scene_ == scene_);
    // A template's root is owned from outside, and an object of a template has no scene to be a
    // root of: neither can move so. Asking for it is a wiring mistake; a release build ignores it.
    assert((parent_ || scene_) && "setParent: a template's root cannot be given a parent");
    assert((newParent || scene_) && "setParent: an object outside a scene cannot become a root");
    if (!parent_ && !scene_) return;
    if (!newParent && !scene_) return;

    const Vec3 worldPos = position();
    const Quat worldRot = rotation();
    const Vec3 worldScale = lossyScale();

    std::unique_ptr<SceneObject> self = parent_ ? parent_->detachChild(this) : scene_->releaseRoot(this);
    parent_ = newParent;
    if (newParent)
        newParent->children_.push_back(std::move(self));
    else
        scene_->adoptRoot(std::move(self));

    if (keepWorld) {
        setPosition(worldPos);
        setRotation(worldRot);
        const Vec3 ps = parent_ ? parent_->lossyScale() : Vec3(1.f);
        localScale_ = Vec3(ps.x != 0.f ? worldScale.x / ps.x : worldScale.x,
                           ps.y != 0.f ? worldScale.y / ps.y : worldScale.y,
                           ps.z != 0.f ? worldScale.z / ps.z : worldScale.z);
    }
    markDirty();
    const bool wasActive = activeInHierarchy_;
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
    if (scene_ && wasActive != activeInHierarchy_) scene_->refreshLiveTree(*this);
}

SceneObject& SceneObject::addChild(std::string name) {
    auto child = std::make_unique<SceneObject>(std::move(name));
    SceneObject& ref = *child;
    child->parent_ = this;
    child->refreshActive(activeInHierarchy_);
    children_.push_back(std::move(child));
    if (scene_) {
        ref.setSceneRecursive(scene_);
        scene_->registerTree(ref);
        scene_->refreshLiveTree(ref);
    }
    return ref;
}

bool SceneObject::isChildOf(const SceneObject& ancestor) const {
    for (const SceneObject* p = parent_; p; p = p->parent_)
        if (p == &ancestor) return true;
    return false;
}

void SceneObject::setSceneRecursive(Scene* scene) {
    scene_ = scene;
    for (auto& c : children_) c->setSceneRecursive(scene);
}

// --- transform ---

// A dirty object's whole subtree is dirty: a world matrix is only made clean by localToWorld(),
// which cleans the parents first. So marking stops at an object that is dirty already, and an
// object moved twice in a frame (a jump, a spin and a shrink on one block) walks its subtree once.
// The world version only needs to change when a clean matrix becomes dirty: while it stays dirty
// nobody has read a matrix that the next refresh would replace.
// Listeners hear of every change, the ones to a stale matrix too: one that did not ask for the
// matrix after the last change still learns where the object went.
void SceneObject::markStale() {
    worldDirty_ = true;
    ++worldVersion_;
    for (auto& c : children_) c->markDirty();
}

void SceneObject::addMoveListener(MoveListener& listener) {
    assert(!listener.nextListener_);
    listener.nextListener_ = moveListeners_;
    moveListeners_ = &listener;
}

void SceneObject::removeMoveListener(MoveListener& listener) {
    for (MoveListener** l = &moveListeners_; *l; l = &(*l)->nextListener_) {
        if (*l == &listener) {
            *l = listener.nextListener_;
            listener.nextListener_ = nullptr;
            return;
        }
    }
}

void SceneObject::setLocalRotation(const Quat& q) {
    localRotation_ = glm::normalize(q);
    markDirty();
}

void SceneObject::setLocalScale(const Vec3& s) {
    localScale_ = s;
    markDirty();
}

namespace {
// A world matrix that only moves (no rotation, no scale): bar and level parents.
bool translationOnly(const Mat4& m) {
    return m[0] == Vec4(1, 0, 0, 0) && m[1] == Vec4(0, 1, 0, 0) && m[2] == Vec4(0, 0, 1, 0);
}
// The same, bit for bit: no negative zeros among the axes.
bool unitAxes(const Mat4& m) {
    static const Mat4 identity(1.f);
    return std::memcmp(&m, &identity, 3 * sizeof(Vec4)) == 0;
}
}  // namespace

bool SceneObject::isUnturnedAndGrown() const {
    static const Quat unturned(1.f, 0.f, 0.f, 0.f);
    const Vec3& k = localScale_;
    return std::memcmp(&localRotation_, &unturned, sizeof(Quat)) == 0 && k.x > 0.f && k.y > 0.f &&
           k.z > 0.f && std::isfinite(k.x + k.y + k.z);
}

// Also notes whether the new matrix only moves, which the world position and rotation getters and
// setters of the children ask on every call.
void SceneObject::refreshWorld() const {
    // The usual block: unturned and scaled up by positive amounts, under a parent whose world axes
    // are exactly the unit axes (a bar under its level). Its world matrix is the full product
    // below worked out with the known ones and zeros put in: the same bits (the zero products of
    // the position are kept, as they carry the signs of zeros), for a fraction of the work.
    if (parent_ && isUnturnedAndGrown()) {
        const Vec4& t = parent_->localToWorld()[3];
        const Vec3& p = localPosition_;
        if (parent_->worldUnitAxes_ && t.w == 1.f && std::isfinite(t.x + t.y + t.z + p.x + p.y + p.z)) {
            const Vec3& k = localScale_;
            world_[0] = Vec4(k.x, 0.f, 0.f, 0.f);
            world_[1] = Vec4(0.f, k.y, 0.f, 0.f);
            world_[2] = Vec4(0.f, 0.f, k.z, 0.f);
            world_[3] = Vec4(((p.x + 0.f * p.y) + 0.f * p.z) + t.x, ((0.f * p.x + p.y) + 0.f * p.z) + t.y,
                             ((0.f * p.x + 0.f * p.y) + p.z) + t.z, 1.f);
            worldTranslationOnly_ = worldUnitAxes_ = k.x == 1.f && k.y == 1.f && k.z == 1.f;
            worldDirty_ = false;
            return;
        }
    }
    Mat4 local = glm::mat4_cast(localRotation_);
    local[0] *= localScale_.x;
    local[1] *= localScale_.y;
    local[2] *= localScale_.z;
    local[3] = Vec4(localPosition_, 1.f);
    world_ = parent_ ? parent_->localToWorld() * local : local;
    worldTranslationOnly_ = translationOnly(world_);
    worldUnitAxes_ = unitAxes(world_);
    worldDirty_ = false;
}

Mat4 SceneObject::worldToLocal() const {
    return glm::inverse(localToWorld());
}

Vec3 SceneObject::positionUnderParent() const {
    // Under a parent that only moves, the position needs no matrix of this object's own.
    const Mat4& pw = parent_->localToWorld();
    if (parent_->worldTranslationOnly_) return Vec3(pw[3]) + localPosition_;
    return Vec3(localToWorld()[3]);
}

void SceneObject::setPositionUnderParent(const Vec3& world) {
    const Mat4& pw = parent_->localToWorld();
    if (parent_->worldTranslationOnly_) {
        setLocalPosition(world - Vec3(pw[3]));
        return;
    }
    setLocalPosition(Vec3(glm::inverse(pw) * Vec4(world, 1.f)));
}

Quat SceneObject::rotation() const {
    if (!parent_) return localRotation_;
    // Under a parent that only moves, the world rotation is the local one.
    if (parent_->worldTranslationOnly()) return localRotation_;
    return parent_->rotation() * localRotation_;
}

void SceneObject::setRotation(const Quat& world) {
    if (!parent_ || parent_->worldTranslationOnly()) {
        setLocalRotation(world);
        return;
    }
    setLocalRotation(glm::inverse(parent_->rotation()) * world);
}

Vec3 SceneObject::lossyScale() const {
    return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

// --- components ---

Component& SceneObject::attach(std::unique_ptr<Component> c, Component::CloneFn clone, bool wantsUpdate,
                               bool wantsFixed) {
    Component& ref = *c;
    c->object_ = this;
    c->clone_ = clone;
    c->wantsUpdate_ = wantsUpdate;
    c->wantsFixedUpdate_ = wantsFixed;
    components_.push_back(std::move(c));
    if (scene_) {
        scene_->registerComponent(ref);
        scene_->refreshLive(ref);
    }
    return ref;
}

std::unique_ptr<SceneObject> SceneObject::cloneTree() const {
    auto copy = std::make_unique<SceneObject>(name_);
    copy->tag_ = tag_;
    copy->activeSelf_ = activeSelf_;
    copy->activeInHierarchy_ = activeSelf_;
    copy->localPosition_ = localPosition_;
    copy->localRotation_ = localRotation_;
    copy->localScale_ = localScale_;
    for (const auto& c : components_) {
        std::unique_ptr<Component> cc = c->clone_(*c);
        cc->object_ = copy.get();
        cc->clone_ = c->clone_;
        cc->wantsUpdate_ = c->wantsUpdate_;
        cc->wantsFixedUpdate_ = c->wantsFixedUpdate_;
        copy->components_.push_back(std::move(cc));
    }
    for (const auto& child : children_) {
        auto cc = child->cloneTree();
        cc->parent_ = copy.get();
        cc->refreshActive(copy->activeInHierarchy_);
        copy->children_.push_back(std::move(cc));
    }
    return copy;
}

// --- events ---

// Contact events reach every component of an active object, switched off or not, so that a
// handler may switch a behaviour on in response, and so that the order in which the two sides of
// one contact hear it does not matter (one side may switch the other's behaviour off).
void SceneObject::sendCollisionEnter(SceneObject& other) {
    const LifetimeWatch alive = watch();
    for (std::size_t i = 0; i < components_.size() && alive.alive() && activeInHierarchy_; ++i)
        if (components_[i]->awoken_ && !destroyPending_) components_[i]->onCollisionEnter(other);
}

void SceneObject::sendTriggerEnter(SceneObject& other) {
    const LifetimeWatch alive = watch();
    for (std::size_t i = 0; i < components_.size() && alive.alive() && activeInHierarchy_; ++i)
        if (components_[i]->awoken_ && !destroyPending_) components_[i]->onTriggerEnter(other);
}

}  // namespace bd
