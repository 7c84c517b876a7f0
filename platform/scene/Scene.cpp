/*
 * Runs the life of a scene's components, from creation or copying through the frame steps to
 * destruction. refreshLive() is the gate: it calls awake, puts a component on or takes it off the
 * updater lists, and queues its start, which runStarts() runs later; the walks pass over what has
 * not started. Nothing wakes before begin(). destroy() only queues an object, and flushDestroyed()
 * unregisters and frees it, so pointers held by a walk outlast a destroy() made during it. An
 * updater's slot and its bit in busy_ must move together.
 */
#include "platform/scene/Scene.h"

#include <algorithm>
#include <cassert>

#include "platform/routine/Routine.h"

namespace bd {

namespace {
// Shared set of nulls, at namespace scope so that services() can return a reference to it.
const Services kNoServices{};
}

Scene* Component::scene() const {
    return object_ ? object_->scene_ : nullptr;
}

const Services& Component::services() const {
    if (object_ && object_->scene_) return object_->scene_->services();
    return kNoServices;
}

void Component::setUpdateIdle(bool idle) {
    if (updateIdle_ == idle) return;
    updateIdle_ = idle;
    // In a scene's list of updaters only while live, which needs the object in that scene.
    if (updateSlot_ < 0) return;
    Scene& scene = *object_->scene_;
    // clear() empties busy_ while components still hold their old slots, so writing a bit then
    // would index past its end.
    if (!scene.clearing_) scene.setBusy(static_cast<std::size_t>(updateSlot_), !idle);
}

// Outside a scene only the flag changes; refreshLive() reads it once the component is in a scene
// that has begun.
void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (object_ && object_->scene_) object_->scene_->refreshLive(*this);
}

Scene::Scene() {
    all_.reserve(1024);
    updaters_.reserve(1024);  // a level of the largest set keeps more than 512 live at once
    fixedUpdaters_.reserve(64);
    startQueue_.reserve(256);
    walk_.reserve(1024);
    // One bit per slot: 16 words of 64 bits cover the 1024 updaters reserved above. These are
    // capacities, not limits.
    busy_.reserve(1024 / 64);
}

Scene::~Scene() {
    // Must run while the members still exist: letting roots_ free the objects by itself would skip
    // onDisable and onDestroy.
    clear();
}

// Adding a camera twice keeps its first place in the list.
void Scene::addLiveCamera(Camera& camera) {
    if (std::find(cameras_.begin(), cameras_.end(), &camera) == cameras_.end()) cameras_.push_back(&camera);
}

void Scene::removeLiveCamera(const Camera& camera) {
    cameras_.erase(std::remove(cameras_.begin(), cameras_.end(), &camera), cameras_.end());
}

void Scene::stopRoutinesOf(const Component& c) {
    // A scene run by an engine always has a scheduler; a bare scene (no engine) runs no routines.
    if (services_.routines) services_.routines->stopAllOwnedBy(&c);
}

std::unique_ptr<SceneObject> Scene::makeTemplate(std::string name) {
    return std::make_unique<SceneObject>(std::move(name));
}

void Scene::adoptRoot(std::unique_ptr<SceneObject> object) {
    object->rootIndex_ = roots_.size();
    roots_.push_back(std::move(object));
}

// Fills the gap with the last root, so no search or shift is needed, but the order of roots
// changes. With roots A B C D, releasing B leaves A D C, and D's rootIndex_ goes from 3 to 1.
std::unique_ptr<SceneObject> Scene::releaseRoot(SceneObject* object) {
    const std::size_t i = object->rootIndex_;
    assert(i < roots_.size() && roots_[i].get() == object);
    std::unique_ptr<SceneObject> owned = std::move(roots_[i]);
    if (i + 1 != roots_.size()) {
        roots_[i] = std::move(roots_.back());
        roots_[i]->rootIndex_ = i;
    }
    roots_.pop_back();
    return owned;
}

SceneObject& Scene::create(std::string name, SceneObject* parent) {
    if (parent) return parent->addChild(std::move(name));
    auto object = std::make_unique<SceneObject>(std::move(name));
    SceneObject& ref = *object;
    ref.scene_ = this;
    adoptRoot(std::move(object));
    return ref;
}

SceneObject& Scene::instantiate(const SceneObject& original, SceneObject* parent) {
    std::unique_ptr<SceneObject> copy = original.cloneTree();
    SceneObject& ref = *copy;
    // The copy gets its scene, its active state and its place in the tree before any step runs,
    // and the whole tree is registered before the first awake, so an awake step sees a finished
    // object.
    copy->setSceneRecursive(this);
    if (parent) {
        copy->parent_ = parent;
        copy->refreshActive(parent->activeInHierarchy_);
        parent->children_.push_back(std::move(copy));
    } else {
        copy->refreshActive(true);
        adoptRoot(std::move(copy));
    }
    registerTree(ref);
    refreshLiveTree(ref);
    return ref;
}

SceneObject& Scene::instantiate(const SceneObject& original, const Vec3& position, const Quat& rotation) {
    SceneObject& ref = instantiate(original, nullptr);
    // In a scene that has begun, awake and onEnable of an active copy have already run at the
    // original's local values; only later steps such as start see this placement.
    ref.setLocalPosition(position);
    ref.setLocalRotation(rotation);
    return ref;
}

void Scene::registerComponent(Component& c) {
    all_.push_back(&c);
}

// An object's own components come before its children's; find() searches in this order.
void Scene::registerTree(SceneObject& object) {
    for (auto& c : object.components_) registerComponent(*c);
    for (auto& child : object.children_) registerTree(*child);
}

// Brings live_ in line with the object's active state and the component's switch, and makes the
// calls that go with a change. Without a change it does nothing, so callers may repeat it freely.
void Scene::refreshLive(Component& c) {
    SceneObject& o = *c.object_;
    if (!begun_ || o.destroyPending_) return;
    if (o.activeInHierarchy_ && !c.awoken_) {
        // Set before the call, because awake may call setEnabled(), which comes back here and must
        // not wake the component again.
        c.awoken_ = true;
        c.awake();
    }
    // Worked out after awake, which may have switched the component or its object off or queued
    // the object for destruction.
    const bool shouldBeLive = o.activeInHierarchy_ && c.enabled_ && !o.destroyPending_;
    if (shouldBeLive == c.live_) return;
    c.live_ = shouldBeLive;
    if (shouldBeLive) {
        if (c.wantsUpdate_) joinList(updaters_, c, false);
        if (c.wantsFixedUpdate_) joinList(fixedUpdaters_, c, true);
        c.onEnable();
        // A component switched off and on again before its start is still in the queue and must
        // not enter it twice.
        if (!c.started_ && !c.startQueued_) {
            c.startQueued_ = true;
            startQueue_.push_back(&c);
        }
    } else {
        leaveList(updaters_, c, false);
        leaveList(fixedUpdaters_, c, true);
        stopRoutinesOf(c);
        c.onDisable();
    }
}

int& Scene::slotOf(Component& c, bool fixed) {
    return fixed ? c.fixedSlot_ : c.updateSlot_;
}

void Scene::joinList(std::vector<Component*>& list, Component& c, bool fixed) {
    int& slot = slotOf(c, fixed);
    if (slot >= 0) return;
    if (!fixed) updatersChanging();
    slot = static_cast<int>(list.size());
    list.push_back(&c);
    if (fixed) return;
    // The 65th updater needs a second word: 1 * 64 < 65. Words are not given back when the list
    // shrinks.
    if (busy_.size() * 64 < list.size()) busy_.push_back(0);
    setBusy(list.size() - 1, !c.updateIdle_);
}

// Moves the last entry into the freed slot, together with its bit, so the cost does not depend on
// the list's length.
void Scene::leaveList(std::vector<Component*>& list, Component& c, bool fixed) {
    int& slot = slotOf(c, fixed);
    if (slot < 0) return;
    if (!fixed) updatersChanging();
    const std::size_t i = static_cast<std::size_t>(slot);
    assert(i < list.size() && list[i] == &c);
    Component* last = list.back();
    list[i] = last;
    slotOf(*last, fixed) = static_cast<int>(i);
    if (!fixed) {
        setBusy(i, busy(list.size() - 1));
        // The vacated last bit must be cleared, or the walk would find a busy slot beyond the end
        // of the list.
        setBusy(list.size() - 1, false);
    }
    list.pop_back();
    // Comes last: when c is itself the last entry, the move above has just written its old index
    // back into this slot.
    slot = -1;
}

void Scene::setBusy(std::size_t slot, bool busy) {
    // Slot 70 is bit 6 of word 1. The one must be 64 bits wide, as a plain int cannot be shifted
    // this far.
    const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
    if (busy)
        busy_[slot / 64] |= bit;
    else
        busy_[slot / 64] &= ~bit;
}

// Must be called before the list is altered. Only the first change in a walk copies it; a later
// copy would lose the order the walk began with.
void Scene::updatersChanging() {
    if (!walkingUpdaters_ || walkFromSnapshot_) return;
    walk_.assign(updaters_.begin(), updaters_.end());
    walkFromSnapshot_ = true;
}

// Indexes and re-reads the sizes because the steps may add components or children, and stops if
// the object's life ends on the way.
void Scene::refreshLiveTree(SceneObject& object) {
    const LifetimeWatch alive = object.watch();
    for (std::size_t i = 0; i < object.components_.size() && alive.alive(); ++i)
        refreshLive(*object.components_[i]);
    for (std::size_t i = 0; i < object.children_.size() && alive.alive(); ++i)
        refreshLiveTree(*object.children_[i]);
}

void Scene::begin() {
    if (begun_) return;
    // Set first, as refreshLive() returns at once while it is false.
    begun_ = true;
    // Snapshot: objects created by awake steps are brought to life as they are created.
    std::vector<Component*> snapshot = all_;
    for (Component* c : snapshot)
        if (c) refreshLive(*c);
}

void Scene::runStarts() {
    // The size is read again each time round, so components that become live during a start step
    // get their own start in this same call.
    for (std::size_t i = 0; i < startQueue_.size(); ++i) {
        Component* c = startQueue_[i];
        if (!c) continue;
        // Cleared before the checks, so that a component found switched off here can be queued
        // again when it next becomes live.
        c->startQueued_ = false;
        if (c->started_ || !c->live_) continue;
        c->started_ = true;
        c->start();
    }
    startQueue_.clear();
}

void Scene::walkFixed() {
    // A snapshot: steps may switch components on or off, which reorders the live lists.
    walk_.assign(fixedUpdaters_.begin(), fixedUpdaters_.end());
    for (Component* c : walk_)
        if (c->live_ && c->started_) c->fixedUpdate();
}

void Scene::walkUpdaters() {
    // The same calls in the same order as a walk over a snapshot of the list that looks at every
    // entry: until the list changes, the list is that snapshot, and an entry is passed over only
    // while it is idle, which its bit tells at the moment the walk comes past it.
    walkingUpdaters_ = true;
    walkFromSnapshot_ = false;
    // Updaters that join during the walk lie beyond n, or are absent from the snapshot, and wait
    // for the next walk.
    const std::size_t n = updaters_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!walkFromSnapshot_) {
            std::size_t k = i / 64;
            // Masks off slots already passed. At i = 70, k is 1 and the low 6 bits are dropped; if
            // bit 9 is the lowest one left, i becomes 64 + 9 = 73.
            std::uint64_t bits = busy_[k] & (~std::uint64_t{0} << (i % 64));
            while (!bits && ++k < busy_.size()) bits = busy_[k];
            // No busy updater is left. The count of trailing zeros below is undefined for zero, so
            // this test must come first.
            if (!bits) break;
            i = k * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            if (i >= n) break;
        }
        Component* c = walkFromSnapshot_ ? walk_[i] : updaters_[i];
        // A snapshot may still hold components that have since left the list or gone idle, hence
        // the checks on the component itself.
        if (c->live_ && c->started_ && !c->updateIdle_) c->update();
    }
    walkingUpdaters_ = false;
    walkFromSnapshot_ = false;
}

void Scene::update() {
    walkUpdaters();
}

void Scene::fixedUpdate() {
    walkFixed();
}

void Scene::applicationPause(bool paused) {
    // The count is fixed up front, so components created by these steps are not told; indexing
    // stays valid if all_ grows and reallocates.
    const std::size_t n = all_.size();
    for (std::size_t i = 0; i < n; ++i)
        if (Component* c = all_[i]; c && c->live_) c->onApplicationPause(paused);
}

void Scene::applicationQuit() {
    const std::size_t n = all_.size();
    for (std::size_t i = 0; i < n; ++i)
        if (Component* c = all_[i]; c && c->live_) c->onApplicationQuit();
}

void Scene::destroy(SceneObject& object) {
    if (object.destroyPending_) return;
    for (const SceneObject* p = object.parent_; p; p = p->parent_)
        if (p->destroyPending_) return;  // an ancestor's destruction covers it
    // Descendants queued earlier go with this one.
    std::erase_if(destroyQueue_, [&](SceneObject* q) { return q->isChildOf(object); });
    destroyQueue_.push_back(&object);
    object.destroyPending_ = true;
}

// Ends the life of a whole tree, children before their parent, without freeing it. onDisable runs
// only for live components and onDestroy only for awoken ones.
void Scene::unregisterTree(SceneObject& object) {
    for (auto& child : object.children_) unregisterTree(*child);
    for (auto& cp : object.components_) {
        Component* c = cp.get();
        if (c->live_) {
            c->live_ = false;
            if (clearing_) {  // the lists are gone already
                c->updateSlot_ = -1;
                c->fixedSlot_ = -1;
            } else {
                leaveList(updaters_, *c, false);
                leaveList(fixedUpdaters_, *c, true);
            }
            stopRoutinesOf(*c);
            c->onDisable();
        }
        if (c->awoken_) c->onDestroy();
        if (!clearing_) {  // clear() drops the registries whole
            // Nulls instead of erasing, so the other entries keep their index and a loop over
            // either list stays in step.
            std::replace(all_.begin(), all_.end(), c, static_cast<Component*>(nullptr));
            std::replace(startQueue_.begin(), startQueue_.end(), c, static_cast<Component*>(nullptr));
        }
        c->lifetime_.end();
    }
    object.lifetime_.end();
    registriesDirty_ = true;
}

void Scene::flushDestroyed() {
    // Takes the newest entry first and runs until the queue is empty, so objects queued by
    // onDisable or onDestroy steps go in the same call.
    while (!destroyQueue_.empty()) {
        SceneObject* object = destroyQueue_.back();
        destroyQueue_.pop_back();
        // Runs while the object is still in its tree, so its last steps can still reach its parent
        // and scene.
        unregisterTree(*object);
        std::unique_ptr<SceneObject> owned =
            object->parent_ ? object->parent_->detachChild(object) : releaseRoot(object);
        owned.reset();
    }
    if (registriesDirty_) compactRegistries();
}

void Scene::compactRegistries() {
    registriesDirty_ = false;
    auto isNull = [](Component* c) { return c == nullptr; };
    std::erase_if(all_, isNull);
}

void Scene::clear() {
    for (auto& r : roots_) {
        r->destroyPending_ = false;
    }
    // The registries go first, so that nothing reached from an onDisable or onDestroy step can
    // walk into a component that is already gone.
    clearing_ = true;
    all_.clear();
    updaters_.clear();
    busy_.clear();
    fixedUpdaters_.clear();
    startQueue_.clear();
    while (!roots_.empty()) {
        SceneObject* object = roots_.back().get();
        unregisterTree(*object);
        // Released by its own index, since a step just run may have added another root behind it.
        std::unique_ptr<SceneObject> owned = releaseRoot(object);
        owned.reset();
    }
    destroyQueue_.clear();
    // Emptied again, because onDisable and onDestroy steps may have created objects that
    // registered themselves meanwhile.
    all_.clear();
    updaters_.clear();
    busy_.clear();
    fixedUpdaters_.clear();
    startQueue_.clear();
    clearing_ = false;
    begun_ = false;
}

// Searches depth first, a parent before its children, and inactive objects count too. Among equal
// names the first one met wins, and the order of roots can change when one is released.
SceneObject* Scene::findByName(std::string_view name) const {
    struct Walk {
        static SceneObject* in(SceneObject& o, std::string_view n) {
            if (o.name() == n) return &o;
            for (std::size_t i = 0; i < o.childCount(); ++i)
                if (SceneObject* f = in(*o.child(i), n)) return f;
            return nullptr;
        }
    };
    for (const auto& r : roots_)
        if (SceneObject* f = Walk::in(*r, name)) return f;
    return nullptr;
}

std::size_t Scene::objectCount() const {
    struct Count {
        static std::size_t in(const SceneObject& o) {
            // The object itself counts as one, so a root with two childless children gives 3.
            // Inactive objects are included.
            std::size_t n = 1;
            for (std::size_t i = 0; i < o.childCount(); ++i) n += in(*o.child(i));
            return n;
        }
    };
    std::size_t n = 0;
    for (const auto& r : roots_) n += Count::in(*r);
    return n;
}

}  // namespace bd
