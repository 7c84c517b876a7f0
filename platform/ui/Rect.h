// An axis-aligned rectangle given by its lower-left and upper-right corners (y up). UI layout
// works in these: a UI rectangle's own area, the canvas area, a bounding box in screen pixels.
#pragma once

#include "platform/core/Math.h"

namespace bd {

struct Rect {
    Vec2 min{0.f};
    Vec2 max{0.f};

    static Rect fromMinSize(Vec2 min, Vec2 size) { return {min, min + size}; }

    Vec2 size() const { return max - min; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    Vec2 center() const { return (min + max) * 0.5f; }
    // Edges included, so that points on a shared border hit either neighbour.
    bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    // The point at normalized coordinates (0,0 lower-left, 1,1 upper-right).
    Vec2 at(Vec2 normalized) const { return min + size() * normalized; }
    bool operator==(const Rect&) const = default;
};

}  // namespace bd
