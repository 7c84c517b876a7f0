// Small conversions the play screen's extras share: where the ball is drawn, a world point as a
// canvas point, and the lower-left corner of a UI element's parent, from which elements anchored
// there are placed.
#pragma once

#include "platform/core/Math.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiRect.h"

namespace screenpoints {

// Where an object with a physics body is drawn (between its last two physics states).
inline bd::Vec3 Drawn(const bd::SceneObject& o) {
    const bd::RigidBody* body = o.get<bd::RigidBody>();
    return body ? bd::Vec3(body->presentedWorld()[3]) : o.position();
}

// A world point as the camera shows it, in canvas units.
inline bd::Vec2 OnCanvas(const bd::Camera& camera, const bd::Canvas& canvas, const bd::Vec3& world) {
    const bd::Vec3 screen = camera.worldToScreen(world);
    return canvas.screenToCanvas(bd::Vec2(screen.x, screen.y));
}

// The canvas point of the lower-left corner of the element's parent rectangle (the origin when
// it has none): the anchored position of an element pinned there is its canvas point minus this,
// whatever the parent's sway.
inline bd::Vec2 ParentCorner(const bd::SceneObject& element) {
    const bd::SceneObject* parent = element.parent();
    const bd::UiRect* rect = parent ? parent->get<bd::UiRect>() : nullptr;
    return rect ? rect->canvasRect().min : bd::Vec2(0.f);
}

}  // namespace screenpoints
