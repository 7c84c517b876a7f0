// Easing curves: the standard named curves that shape a tween's progress. Each maps progress t in
// 0..1 to an eased progress with f(0) = 0 and f(1) = 1; Back and Elastic overshoot in between.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bd {

enum class Ease : std::uint8_t {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};

constexpr int kEaseCount = static_cast<int>(Ease::InOutBounce) + 1;

// Eased progress; t is clamped to 0..1, and the ends are exact.
float evaluate(Ease ease, float t);

// The curve's name as scene data writes it ("Linear", "OutQuad", "InOutBounce", ...).
std::string_view easeName(Ease ease);
// The curve with that name (case-insensitive); nothing for an unknown name.
std::optional<Ease> easeFromName(std::string_view name);

}  // namespace bd
