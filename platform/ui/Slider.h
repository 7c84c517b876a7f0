// A UI slider: a value between a minimum and a maximum that the pointer sets by dragging across
// the slider's rectangle (its left edge is the minimum, its right edge the maximum). The change
// handler runs only when the value actually changes, after the new value is in place, so two
// sliders whose handlers set each other come to rest after one round.
#pragma once

#include <functional>

#include "platform/core/Math.h"
#include "platform/scene/Component.h"

namespace bd {

class Slider : public Component {
  public:
    // Receives the new value. Bound once when the scene is assembled.
    using ChangeHandler = std::function<void(float)>;
    ChangeHandler onValueChanged;

    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    // A reversed range is put the right way round (with a warning). The value is clamped into the
    // new range and the handler runs if that changes it.
    void setRange(float min, float max);

    bool wholeNumbers() const { return wholeNumbers_; }
    // With whole numbers on, values are rounded to the nearest integer.
    void setWholeNumbers(bool on);

    float value() const { return value_; }
    // Clamps (and rounds) the value; calls the handler when the stored value changes. A value
    // that is not a number is refused with a warning.
    void setValue(float v);
    void setValueWithoutNotify(float v);

    // The value as 0..1 of the range (0 for an empty range).
    float normalizedValue() const;
    void setNormalizedValue(float t);

    // Sets the value from where a screen point lies across the slider's rectangle (needs a UiRect
    // on the same object; without one, or when the rectangle is scaled to nothing, nothing
    // changes). The pointer routing calls this on press and while the pointer is held.
    void dragTo(Vec2 screenPixels);

  private:
    bool assign(float v);

    float min_ = 0.f;
    float max_ = 1.f;
    float value_ = 0.f;
    bool wholeNumbers_ = false;
};

}  // namespace bd
