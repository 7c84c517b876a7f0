// The UI rectangle of a UI element: where the element sits inside its parent's rectangle and how
// big it is. Anchors pick a point (or, when min and max differ, a stretch area) of the parent's
// rectangle as fractions 0..1; the pivot is the point of this rectangle, as fractions of its own
// size, that sits at the anchor plus anchoredPosition; sizeDelta is the size beyond the anchor
// area (the whole size when both anchors coincide). Menus move panels by anchoredPosition.
//
// The element's scene object supplies the rest of its placement: its local rotation and scale
// turn and scale the rectangle about the pivot (rotation is seen from the front, so a z rotation
// turns it in the screen's plane), and its local position is an extra offset (normally zero).
// The parent rectangle is that of the parent object's UiRect; an element whose parent has none
// (the canvas object itself, or a child of a plain object) is laid out in the canvas area.
#pragma once

#include <array>
#include <optional>

#include <glm/mat3x3.hpp>

#include "platform/core/Math.h"
#include "platform/scene/Component.h"
#include "platform/ui/Rect.h"

namespace bd {

class Canvas;
class SceneObject;

class UiRect : public Component {
  public:
    Vec2 anchorMin{0.5f};
    Vec2 anchorMax{0.5f};
    Vec2 pivot{0.5f};
    Vec2 anchoredPosition{0.f};
    Vec2 sizeDelta{100.f, 100.f};

    // Anchors and sizeDelta for filling the parent rectangle exactly.
    void stretchToParent();

    // Where a rectangle lies: its area in its own frame (pivot at the origin, before rotation and
    // scale) and the map from that frame to canvas units.
    struct Placement {
        glm::mat3 toCanvas{1.f};
        Rect rect;
    };
    // The canvas area itself, the frame of elements that have no parent rectangle.
    static Placement canvasPlacement(const Canvas* canvas);
    // This rectangle's placement inside a parent placement (one layout step; traversals that
    // walk down the hierarchy use it to avoid walking back up for every element).
    Placement placeIn(const Placement& parent) const;
    // This rectangle's placement, computed from the canvas down.
    Placement placement() const;

    // Size in canvas units (before the object's scale).
    Vec2 size() const { return placement().rect.size(); }
    // The area in the element's own frame.
    Rect localRect() const { return placement().rect; }
    // Corners in canvas units: lower-left, upper-left, upper-right, lower-right.
    std::array<Vec2, 4> canvasCorners() const;
    // Bounding box of the corners, in canvas units and in screen pixels.
    Rect canvasRect() const;
    Rect screenRect() const;

    // Whether a point in screen pixels lies on the (turned, scaled) rectangle. A rectangle scaled
    // to nothing contains no point.
    bool containsScreenPoint(Vec2 pixels) const;
    // A screen point in the element's own frame (none when the rectangle is scaled to nothing).
    std::optional<Vec2> screenToLocal(Vec2 pixels) const;

    // The canvas this element belongs to (on its object or the nearest ancestor); null if none.
    Canvas* canvas() const;

    // Placement helpers shared by the traversals.
    static bool containsCanvasPoint(const Placement& p, Vec2 canvasPoint);
    static std::optional<Vec2> canvasToLocal(const Placement& p, Vec2 canvasPoint);
    // The frame in which the children of `object` are laid out, given the frame that `object`
    // itself is laid out in: its own placement when it has a UiRect, otherwise that frame passed
    // on (a Canvas on the object starts the canvas area afresh).
    static Placement childFrame(const SceneObject& object, const Placement& parentFrame);
};

}  // namespace bd
