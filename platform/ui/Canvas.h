// The root of a UI: sits on the scene object under which every UI element of one screen lives.
// Layout works in canvas units; a reference resolution (the size the screens were designed for)
// is fitted to the real screen by one scale factor, canvas units × scaleFactor = screen pixels.
// Both canvas and screen coordinates have their origin at the lower-left corner, y up.
#pragma once

#include "platform/core/Math.h"
#include "platform/scene/Component.h"
#include "platform/ui/Rect.h"

namespace bd {

class Canvas : public Component {
  public:
    enum class ScaleMode {
        // The whole reference area stays visible: the canvas grows along the longer side of the
        // screen's aspect. Works for any aspect; the default.
        Expand,
        // Blends fitting the width (matchWidthOrHeight 0) with fitting the height (1) in log space.
        MatchWidthOrHeight,
    };

    static constexpr Vec2 kDefaultScreenSize{540.f, 960.f};

    // Size in canvas units that the screens were designed for (portrait).
    Vec2 referenceResolution{1080.f, 1920.f};
    ScaleMode scaleMode = ScaleMode::Expand;
    float matchWidthOrHeight = 0.f;

    // Screen size in pixels, set by the engine when the window or the offscreen target changes.
    // A size that is not positive is refused with a warning and the previous one is kept.
    void setScreenSize(Vec2 pixels);
    Vec2 screenSize() const { return screenSize_; }

    // Screen pixels per canvas unit; 1 when the reference resolution is unusable.
    float scaleFactor() const;
    // The visible canvas area in canvas units: (0,0) to screenSize / scaleFactor.
    Vec2 size() const { return screenSize_ / scaleFactor(); }
    Rect area() const { return {Vec2(0.f), size()}; }

    Vec2 screenToCanvas(Vec2 pixels) const { return pixels / scaleFactor(); }
    Vec2 canvasToScreen(Vec2 units) const { return units * scaleFactor(); }

  private:
    Vec2 screenSize_ = kDefaultScreenSize;
};

}  // namespace bd
