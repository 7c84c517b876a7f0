/*
 * Keeps a slider's value within its range and reports changes. The setters all go through
 * assign(), the one place that writes value_, and setValue() adds the handler call. A drag is
 * converted from screen pixels to a fraction of the rectangle's width, then takes the same path.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/core/Log.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiRect.h"

namespace bd {

bool Slider::assign(float v) {
    // NaN would pass through the clamp and differ from any stored value, so it is stopped first.
    if (std::isnan(v)) {
        Log::warning("Slider: ignoring a value that is not a number");
        return false;
    }
    v = std::clamp(v, min_, max_);
    if (wholeNumbers_) v = std::clamp(std::round(v), std::ceil(min_), std::floor(max_));
    if (v == value_) return false;
    value_ = v;
    return true;
}

void Slider::setValue(float v) {
    if (assign(v) && onValueChanged) onValueChanged(value_);
}

void Slider::setValueWithoutNotify(float v) {
    assign(v);
}

void Slider::setRange(float min, float max) {
    if (std::isnan(min) || std::isnan(max)) {
        Log::warning("Slider: ignoring a range that is not a number");
        return;
    }
    if (min > max) {
        Log::warning("Slider: reversed range " + std::to_string(min) + " .. " + std::to_string(max));
        std::swap(min, max);
    }
    min_ = min;
    max_ = max;
    // Runs after both bounds are stored, so a handler called from here sees the new range.
    setValue(value_);
}

void Slider::setWholeNumbers(bool on) {
    wholeNumbers_ = on;
    setValue(value_);
}

float Slider::normalizedValue() const {
    const float span = max_ - min_;
    return span > 0.f ? (value_ - min_) / span : 0.f;
}

void Slider::setNormalizedValue(float t) {
    if (std::isnan(t)) {
        Log::warning("Slider: ignoring a value that is not a number");
        return;
    }
    setValue(lerp(min_, max_, clamp01(t)));
}

void Slider::dragTo(Vec2 screenPixels) {
    if (!attached()) return;
    const UiRect* rect = object().get<UiRect>();
    if (!rect) return;
    const UiRect::Placement p = rect->placement();
    const Canvas* canvas = rect->canvas();
    const Vec2 point = canvas ? canvas->screenToCanvas(screenPixels) : screenPixels;
    const std::optional<Vec2> local = UiRect::canvasToLocal(p, point);
    if (!local || !(p.rect.width() > 0.f)) return;
    // Local x counts from the pivot: with width 200 and a centred pivot, x = 50 gives (50 + 100) /
    // 200 = 0.75. Points past either end are clamped by setNormalizedValue().
    setNormalizedValue((local->x - p.rect.min.x) / p.rect.width());
}

}  // namespace bd
