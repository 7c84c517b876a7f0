/*
 * Keeps the last usable screen size and derives the scale from it on each call, so changed
 * settings take effect at once.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/PortableMath.h"

namespace bd {

void Canvas::setScreenSize(Vec2 pixels) {
    // Negated so that NaN is refused too; `<= 0` would let it through.
    if (!(pixels.x > 0.f) || !(pixels.y > 0.f)) {
        if (pixels != screenSize_)
            Log::warning("Canvas: ignoring screen size " + std::to_string(pixels.x) + " x " +
                         std::to_string(pixels.y));
        return;
    }
    screenSize_ = pixels;
}

float Canvas::scaleFactor() const {
    const Vec2 ref = referenceResolution;
    if (!(ref.x > 0.f) || !(ref.y > 0.f)) return 1.f;
    const float byWidth = screenSize_.x / ref.x;
    const float byHeight = screenSize_.y / ref.y;
    float scale = 1.f;
    switch (scaleMode) {
        case ScaleMode::Expand:
            scale = std::min(byWidth, byHeight);
            break;
        case ScaleMode::MatchWidthOrHeight: {
            const float m = clamp01(matchWidthOrHeight);
            // Blending logarithms gives a geometric mean: ratios 0.5 and 2 at m 0.5 give 1, not
            // 1.25.
            scale = pm::exp2(lerp(pm::log2(byWidth), pm::log2(byHeight), m));
            break;
        }
    }
    return scale > 0.f && std::isfinite(scale) ? scale : 1.f;
}

}  // namespace bd
