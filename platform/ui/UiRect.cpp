#include "platform/ui/UiRect.h"

#include <algorithm>
#include <cmath>

#include <glm/mat3x3.hpp>

#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"

namespace bd {

namespace {

// Below this determinant a rectangle counts as scaled to nothing.
constexpr float kDegenerate = 1e-12f;

// The in-plane part of the object's local rotation and scale, as seen from the front.
glm::mat3 localFrame(const SceneObject& object, Vec2 pivotPosition) {
    const glm::mat3 r = glm::mat3_cast(object.localRotation());
    const Vec3 s = object.localScale();
    glm::mat3 m(1.f);
    m[0] = Vec3(Vec2(r[0]) * s.x, 0.f);
    m[1] = Vec3(Vec2(r[1]) * s.y, 0.f);
    m[2] = Vec3(pivotPosition, 1.f);
    return m;
}

Vec2 apply(const glm::mat3& m, Vec2 p) {
    return Vec2(m * Vec3(p, 1.f));
}

}  // namespace

void UiRect::stretchToParent() {
    anchorMin = Vec2(0.f);
    anchorMax = Vec2(1.f);
    sizeDelta = Vec2(0.f);
    anchoredPosition = Vec2(0.f);
}

UiRect::Placement UiRect::canvasPlacement(const Canvas* canvas) {
    Placement p;
    if (canvas) p.rect = canvas->area();
    return p;
}

UiRect::Placement UiRect::placeIn(const Placement& parent) const {
    const Vec2 parentSize = parent.rect.size();
    const Vec2 size = (anchorMax - anchorMin) * parentSize + sizeDelta;
    const Vec2 anchorPoint = parent.rect.min + parentSize * (anchorMin + (anchorMax - anchorMin) * pivot);
    Vec2 pivotPosition = anchorPoint + anchoredPosition;
    Placement p;
    if (attached()) {
        pivotPosition += Vec2(object().localPosition());
        p.toCanvas = parent.toCanvas * localFrame(object(), pivotPosition);
    } else {
        glm::mat3 t(1.f);
        t[2] = Vec3(pivotPosition, 1.f);
        p.toCanvas = parent.toCanvas * t;
    }
    p.rect = {-pivot * size, (Vec2(1.f) - pivot) * size};
    return p;
}

UiRect::Placement UiRect::childFrame(const SceneObject& object, const Placement& parentFrame) {
    // A canvas starts a frame of its own, whatever lies above it.
    const Canvas* canvas = object.get<Canvas>();
    const Placement base = canvas ? canvasPlacement(canvas) : parentFrame;
    if (const UiRect* r = object.get<UiRect>()) return r->placeIn(base);
    return base;
}

namespace {

// The frame in which the children of `o` are laid out, computed from the top of the hierarchy.
// UI chains are a handful of levels deep, so plain recursion on the parents is enough.
UiRect::Placement childrenFrameOf(const SceneObject& o) {
    const UiRect::Placement above =
        o.parent() ? childrenFrameOf(*o.parent()) : UiRect::canvasPlacement(nullptr);
    return UiRect::childFrame(o, above);
}

}  // namespace

UiRect::Placement UiRect::placement() const {
    if (!attached()) return placeIn(canvasPlacement(nullptr));
    const SceneObject& o = object();
    if (const Canvas* c = o.get<Canvas>()) return placeIn(canvasPlacement(c));
    return placeIn(o.parent() ? childrenFrameOf(*o.parent()) : canvasPlacement(nullptr));
}

std::array<Vec2, 4> UiRect::canvasCorners() const {
    const Placement p = placement();
    return {apply(p.toCanvas, p.rect.min), apply(p.toCanvas, {p.rect.min.x, p.rect.max.y}),
            apply(p.toCanvas, p.rect.max), apply(p.toCanvas, {p.rect.max.x, p.rect.min.y})};
}

Rect UiRect::canvasRect() const {
    const std::array<Vec2, 4> c = canvasCorners();
    Rect r{c[0], c[0]};
    for (const Vec2& v : c) {
        r.min = glm::min(r.min, v);
        r.max = glm::max(r.max, v);
    }
    return r;
}

Rect UiRect::screenRect() const {
    const Canvas* cv = canvas();
    const float scale = cv ? cv->scaleFactor() : 1.f;
    const Rect r = canvasRect();
    return {r.min * scale, r.max * scale};
}

std::optional<Vec2> UiRect::canvasToLocal(const Placement& p, Vec2 canvasPoint) {
    const glm::mat3& m = p.toCanvas;
    const float det = m[0].x * m[1].y - m[1].x * m[0].y;
    if (!(std::fabs(det) > kDegenerate)) return std::nullopt;
    const Vec2 d = canvasPoint - Vec2(m[2]);
    // Inverse of the 2×2 linear part applied to the offset from the pivot.
    return Vec2((m[1].y * d.x - m[1].x * d.y) / det, (-m[0].y * d.x + m[0].x * d.y) / det);
}

bool UiRect::containsCanvasPoint(const Placement& p, Vec2 canvasPoint) {
    const std::optional<Vec2> local = canvasToLocal(p, canvasPoint);
    return local && p.rect.contains(*local);
}

std::optional<Vec2> UiRect::screenToLocal(Vec2 pixels) const {
    const Canvas* cv = canvas();
    const Vec2 point = cv ? cv->screenToCanvas(pixels) : pixels;
    return canvasToLocal(placement(), point);
}

bool UiRect::containsScreenPoint(Vec2 pixels) const {
    const std::optional<Vec2> local = screenToLocal(pixels);
    return local && placement().rect.contains(*local);
}

Canvas* UiRect::canvas() const {
    return attached() ? object().getInParent<Canvas>() : nullptr;
}

}  // namespace bd
