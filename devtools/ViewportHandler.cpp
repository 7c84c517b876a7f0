/*
 * Sizes the orthographic camera in awake() and derives the visible width, height and nine anchor
 * points from the result. awake() has to fetch the camera before it calls ComputeResolution(),
 * which works through that pointer. DebugOutline() uses none of the stored numbers: it reads the
 * camera afresh on each call, so its lines can differ from the anchors once the camera has
 * changed. The two helpers build its box around the origin, and the object's rotation and position
 * then carry it into the world.
 */
#include "devtools/ViewportHandler.h"

#include "platform/scene/Scene.h"

#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/PortableMath.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneObject.h"

namespace {

// The twelve edges of a box given by its near corners and its far corners, both listed
// lower-left, upper-left, upper-right, lower-right.
std::array<ViewportHandler::Segment, 12> boxEdges(const std::array<bd::Vec3, 4>& nearCorners,
                                                  const std::array<bd::Vec3, 4>& farCorners) {
    std::array<ViewportHandler::Segment, 12> edges;
    // Each pass fills one edge in three groups: slots 0-3 go round the near face, 4-7 round the
    // far face, 8-11 join the two. The modulo closes each loop, since corner 3 connects back to
    // corner 0.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t next = (i + 1) % 4;
        edges[i] = {nearCorners[i], nearCorners[next]};
        edges[4 + i] = {farCorners[i], farCorners[next]};
        edges[8 + i] = {nearCorners[i], farCorners[i]};
    }
    return edges;
}

// The corners of a rectangle of half extents (hx, hy) at depth z, in the order boxEdges takes.
std::array<bd::Vec3, 4> rectangle(float hx, float hy, float z) {
    return {bd::Vec3(-hx, -hy, z), bd::Vec3(-hx, hy, z), bd::Vec3(hx, hy, z), bd::Vec3(hx, -hy, z)};
}

}  // namespace

std::vector<ViewportHandler*> ViewportHandler::Live(const bd::Scene& scene) {
    std::vector<ViewportHandler*> live;
    for (ViewportHandler* h : scene.findAll<ViewportHandler>(true))
        if (h->awoken()) live.push_back(h);
    return live;
}

void ViewportHandler::awake() {
    camera = object().get<bd::Camera>();
    Instance = this;
    ComputeResolution();
}

void ViewportHandler::onDestroy() {
    // Destroying an older handler must not clear the pointer to a newer one. When the newest goes,
    // the pointer becomes null even if older handlers are still alive.
    if (Instance == this) Instance = nullptr;
}

void ViewportHandler::ComputeResolution() {
    // Without a camera the width and height stay 0 and all nine anchors stay at the origin.
    if (!camera) {
        bd::Log::warning("ViewportHandler: no camera on " + object().name());
        return;
    }
    const float aspect = camera->aspect();
    // The orthographic size is half the visible height, so a wanted width is first divided by the
    // aspect. With UnitsSize 8 and aspect 2, Landscape sets 2 (8 wide, 4 high) and Portrait sets 4
    // (16 wide, 8 high).
    if (constraint == Constraint::Landscape)
        camera->setOrthographicSize(UnitsSize / aspect / 2.f);
    else
        camera->setOrthographicSize(UnitsSize / 2.f);

    _height = 2.f * camera->orthographicSize();
    _width = _height * aspect;

    const bd::Vec3 p = camera->position();
    const float left = p.x - _width / 2.f;
    const float right = p.x + _width / 2.f;
    const float bottom = p.y - _height / 2.f;
    const float top = p.y + _height / 2.f;

    _bl = {left, bottom, 0.f};
    _bc = {p.x, bottom, 0.f};
    _br = {right, bottom, 0.f};
    _ml = {left, p.y, 0.f};
    _mc = {p.x, p.y, 0.f};
    _mr = {right, p.y, 0.f};
    _tl = {left, top, 0.f};
    _tc = {p.x, top, 0.f};
    _tr = {right, top, 0.f};
}

std::optional<ViewportHandler::Outline> ViewportHandler::DebugOutline() const {
    if (!camera) return std::nullopt;
    const float nearClip = camera->nearClip();
    const float farClip = camera->farClip();
    const float aspect = camera->aspect();

    std::array<bd::Vec3, 4> nearCorners;
    std::array<bd::Vec3, 4> farCorners;
    if (camera->orthographic()) {
        const float hy = camera->orthographicSize();
        const float hx = hy * aspect;
        nearCorners = rectangle(hx, hy, nearClip);
        farCorners = rectangle(hx, hy, farClip);
    } else {
        // Half the view's height per unit of depth: a 90 degree field of view gives 1, so at depth
        // 10 the half height is 10 and the half width 10 times the aspect.
        const float slope = bd::pm::tan(camera->fieldOfView() * bd::kDegToRad / 2.f);
        nearCorners = rectangle(nearClip * slope * aspect, nearClip * slope, nearClip);
        farCorners = rectangle(farClip * slope * aspect, farClip * slope, farClip);
    }

    // Drawing space: this object's position and rotation, at unit scale.
    const bd::SceneObject& o = object();
    const bd::Vec3 origin = o.position();
    const bd::Quat turn = o.rotation();
    Outline outline{wireColor, boxEdges(nearCorners, farCorners)};
    for (Segment& s : outline.segments) {
        // Rotation comes before the offset; the other way round would also swing the object's
        // position about the world origin.
        s.from = origin + turn * s.from;
        s.to = origin + turn * s.to;
    }
    return outline;
}
