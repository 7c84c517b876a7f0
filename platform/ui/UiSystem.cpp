#include "platform/ui/UiSystem.h"

#include "platform/input/Input.h"
#include "platform/ui/Image.h"
#include "platform/ui/PanelGroup.h"

namespace bd {

namespace {

template <typename T>
T* enabledOn(const SceneObject& o) {
    T* c = o.get<T>();
    return c && c->enabled() ? c : nullptr;
}

bool hasHandler(const SceneObject& o) {
    return enabledOn<PointerTarget>(o) || enabledOn<Slider>(o) || enabledOn<InputField>(o);
}

// Whether the panel groups above the UI root let input in (the root is normally top level).
bool ancestorsLetInputThrough(const SceneObject& root) {
    const SceneObject* parent = root.parent();
    return !parent || (PanelGroup::interactableAt(*parent) && PanelGroup::blocksPointerHitsAt(*parent));
}

// Depth first, children from the last to the first before the object itself: the reverse of
// drawing order, so the first match is the topmost. `visit` returns true to stop.
template <typename Visit>
const SceneObject* findTopmost(const SceneObject& o, const UiRect::Placement& inherited, Visit& visit) {
    if (!o.activeInHierarchy() || o.destroyPending() || !PanelGroup::letsInputThrough(o)) return nullptr;
    const UiRect::Placement frame = UiRect::childFrame(o, inherited);
    for (std::size_t i = o.childCount(); i-- > 0;)
        if (const SceneObject* found = findTopmost(*o.child(i), frame, visit)) return found;
    return visit(o, frame) ? &o : nullptr;
}

}  // namespace

void UiSystem::setCanvas(Canvas* canvas) {
    if (PointerTarget* t = pressed_.get()) t->pressed_ = false;
    if (InputField* f = focused_.get()) f->focused_ = false;
    pressed_ = {};
    dragged_ = {};
    focused_ = {};
    pressActive_ = false;
    canvas_ = canvas;
}

const SceneObject* UiSystem::root() const {
    const Canvas* c = canvas_.get();
    return c && c->attached() ? &c->object() : nullptr;
}

bool UiSystem::receivesHits(const SceneObject& o) {
    if (const Image* img = o.get<Image>()) return img->enabled() && img->receivesPointerHits;
    return hasHandler(o);
}

SceneObject* UiSystem::hitTest(Vec2 screenPixels) const {
    const SceneObject* r = root();
    if (!r || !ancestorsLetInputThrough(*r)) return nullptr;
    const Canvas& canvas = *canvas_.get();
    const Vec2 point = canvas.screenToCanvas(screenPixels);
    auto visit = [point](const SceneObject& o, const UiRect::Placement& p) {
        return o.get<UiRect>() && receivesHits(o) && UiRect::containsCanvasPoint(p, point);
    };
    // The root's own frame is the canvas area; childFrame() starts it from the Canvas on the root.
    return const_cast<SceneObject*>(findTopmost(*r, UiRect::canvasPlacement(&canvas), visit));
}

SceneObject* UiSystem::handlerFor(SceneObject* hit) const {
    const SceneObject* r = root();
    for (SceneObject* o = hit; o; o = o->parent()) {
        if (hasHandler(*o)) return o;
        if (o == r) break;
    }
    return nullptr;
}

void UiSystem::process(const Input& input) {
    const Vec2 position = input.pointerPosition();
    if (input.pointerDown()) {
        if (pressActive_) release(position);  // a release that never arrived
        press(position);
    } else if (input.pointerHeld() && pressActive_) {
        if (Slider* s = dragged_.get()) s->dragTo(position);
    }
    if (!input.pointerHeld() && pressActive_) release(position);
}

void UiSystem::press(Vec2 screenPixels) {
    pressActive_ = true;
    SceneObject* target = handlerFor(hitTest(screenPixels));
    InputField* field = target ? enabledOn<InputField>(*target) : nullptr;
    focus(field);
    // Objects are destroyed only at the end of the frame, so `target` outlives the handlers here.
    if (Slider* s = target ? enabledOn<Slider>(*target) : nullptr) {
        dragged_ = s;
        s->dragTo(screenPixels);
    }
    if (PointerTarget* t = target ? enabledOn<PointerTarget>(*target) : nullptr) {
        pressed_ = t;
        t->pressed_ = true;
        if (t->onPointerDown) t->onPointerDown();
    }
}

void UiSystem::release(Vec2 screenPixels) {
    pressActive_ = false;
    dragged_ = {};
    PointerTarget* t = pressed_.get();
    pressed_ = {};
    if (!t) return;
    t->pressed_ = false;
    // Decided before the release handler runs, which may well switch the target's hits off.
    const bool over = handlerFor(hitTest(screenPixels)) == &t->object();
    const LifetimeWatch alive = t->watch();
    if (t->onPointerUp) t->onPointerUp();
    if (over && alive.alive() && t->onClick) t->onClick();
}

bool UiSystem::pressFocused() {
    const SceneObject* r = root();
    if (!r || !ancestorsLetInputThrough(*r)) return false;
    auto visit = [](const SceneObject& o, const UiRect::Placement&) {
        const PointerTarget* t = enabledOn<PointerTarget>(o);
        return t && t->focused && receivesHits(o);
    };
    const SceneObject* found = findTopmost(*r, UiRect::canvasPlacement(canvas_.get()), visit);
    if (!found) return false;
    PointerTarget* t = enabledOn<PointerTarget>(*found);
    const LifetimeWatch alive = t->watch();
    if (t->onPointerDown) t->onPointerDown();
    if (alive.alive() && t->onPointerUp) t->onPointerUp();
    if (alive.alive() && t->onClick) t->onClick();
    return true;
}

void UiSystem::focus(InputField* field) {
    InputField* old = focused_.get();
    if (old == field) return;
    focused_ = field;
    if (old) old->unfocus();
    if (field) field->focus();
}

void UiSystem::typeText(std::string_view utf8) {
    if (InputField* f = focused_.get()) f->typeText(utf8);
}

void UiSystem::backspace() {
    if (InputField* f = focused_.get()) f->backspace();
}

void UiSystem::submit() {
    if (InputField* f = focused_.get()) f->submit();
}

}  // namespace bd
