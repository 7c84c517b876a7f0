/*
 * Holds the fill fraction in 0..1 and tests normalized points against the part it leaves showing.
 */
#include "platform/ui/Image.h"
#include "platform/core/PortableMath.h"

#include <cmath>

namespace bd {

void Image::setFillAmount(float amount) {
    fillAmount_ = std::isnan(amount) ? 0.f : clamp01(amount);
}

bool Image::fillCovers(Vec2 n) const {
    if (n.x < 0.f || n.x > 1.f || n.y < 0.f || n.y > 1.f) return false;
    switch (fillMethod) {
        case FillMethod::None:
            return true;
        case FillMethod::Horizontal:
            return fillAmount_ > 0.f && n.x <= fillAmount_;
        case FillMethod::Radial360: {
            if (fillAmount_ >= 1.f) return true;
            // Without this, points straight up, at turn 0, would still pass the `<=` below.
            if (fillAmount_ <= 0.f) return false;
            // Angle from straight up, growing clockwise, in 0..1 of a turn.
            const Vec2 d = n - Vec2(0.5f);
            // Passing x first measures from up, clockwise: the right edge's middle gives 0.25, the
            // left's -0.25, wrapped to 0.75.
            float turn = pm::atan2(d.x, d.y) / (2.f * 3.14159265358979f);
            if (turn < 0.f) turn += 1.f;
            return turn <= fillAmount_;
        }
    }
    return true;
}

}  // namespace bd
