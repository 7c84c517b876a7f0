/*
 * Turns a tween's progress into eased progress and translates curves to and from their names.
 * evaluate settles both ends and NaN first, so the switch and the helpers it calls see only t
 * strictly between 0 and 1. The out and in-out forms reuse the in shape, mirrored or halved, with
 * the halves meeting at 0.5. One table serves both name lookups: easeName indexes it by enum value
 * and easeFromName searches it.
 */
#include "platform/tween/Ease.h"
#include "platform/core/PortableMath.h"

#include <cmath>

namespace bd {

namespace {

constexpr float kPi = 3.14159265358979f;

// Overshoot of the Back curves and its in-out variant.
constexpr float kBack = 1.70158f;
// The in-out curve halves its output, which would halve the dip as well; the larger constant makes
// up for it, so InBack and InOutBack both dip to about -0.1.
constexpr float kBackInOut = kBack * 1.525f;

float powi(float v, int n) {
    float r = 1.f;
    for (int i = 0; i < n; ++i) r *= v;
    return r;
}

// The polynomial family (quad .. quint) of degree n.
float inPow(float t, int n) {
    return powi(t, n);
}
float outPow(float t, int n) {
    return 1.f - powi(1.f - t, n);
}
// The factor 2^(n-1) brings the first half to exactly 0.5 at the midpoint, where the second half
// takes over: for n = 3, 4 × 0.125 = 0.5 and 1 - 1 × 0.5 = 0.5.
float inOutPow(float t, int n) {
    if (t < 0.5f) return powi(2.f, n - 1) * powi(t, n);
    return 1.f - powi(-2.f * t + 2.f, n) * 0.5f;
}

float outBounce(float t) {
    // Four parabolic arcs of falling height, the first reaching 1 at t = 1 / 2.75.
    constexpr float k = 7.5625f;
    // k is d squared, so the first arc reaches 1 at t = 1 / d; changing one without the other
    // breaks the joins.
    constexpr float d = 2.75f;
    if (t < 1.f / d) return k * t * t;
    if (t < 2.f / d) {
        // Moves zero to the middle of the arc, its lowest point. This arc is 0.5 / d wide on
        // either side, so it rises by 0.25 from 0.75 and touches 1 at both ends; the later arcs
        // work the same way with 0.0625 and 0.015625.
        t -= 1.5f / d;
        return k * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return k * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return k * t * t + 0.984375f;
}

// One swing takes 0.3 of the progress. The phase 10.75 makes the sine -1 at t = 1, so the curve
// arrives at 1; at t = 0 the formula would leave about -0.0005, which evaluate's early return
// hides.
float inElastic(float t) {
    constexpr float c = 2.f * kPi / 3.f;
    return -pm::exp2(10.f * t - 10.f) * pm::sin((10.f * t - 10.75f) * c);
}

float outElastic(float t) {
    constexpr float c = 2.f * kPi / 3.f;
    return pm::exp2(-10.f * t) * pm::sin((10.f * t - 0.75f) * c) + 1.f;
}

// Both halves give 0.5 at t = 0.5, where the power is 1 and the sine is -1.
float inOutElastic(float t) {
    constexpr float c = 2.f * kPi / 4.5f;
    if (t < 0.5f) return -(pm::exp2(20.f * t - 10.f) * pm::sin((20.f * t - 11.125f) * c)) * 0.5f;
    return pm::exp2(-20.f * t + 10.f) * pm::sin((20.f * t - 11.125f) * c) * 0.5f + 1.f;
}

struct NamedEase {
    std::string_view name;
    Ease ease;
};

// Entries must stand in enum order, because easeName uses the enum value as the index. A list that
// is too short still compiles and leaves empty names at its end.
constexpr NamedEase kNames[kEaseCount] = {
    {"Linear", Ease::Linear},
    {"InSine", Ease::InSine},
    {"OutSine", Ease::OutSine},
    {"InOutSine", Ease::InOutSine},
    {"InQuad", Ease::InQuad},
    {"OutQuad", Ease::OutQuad},
    {"InOutQuad", Ease::InOutQuad},
    {"InCubic", Ease::InCubic},
    {"OutCubic", Ease::OutCubic},
    {"InOutCubic", Ease::InOutCubic},
    {"InQuart", Ease::InQuart},
    {"OutQuart", Ease::OutQuart},
    {"InOutQuart", Ease::InOutQuart},
    {"InQuint", Ease::InQuint},
    {"OutQuint", Ease::OutQuint},
    {"InOutQuint", Ease::InOutQuint},
    {"InExpo", Ease::InExpo},
    {"OutExpo", Ease::OutExpo},
    {"InOutExpo", Ease::InOutExpo},
    {"InCirc", Ease::InCirc},
    {"OutCirc", Ease::OutCirc},
    {"InOutCirc", Ease::InOutCirc},
    {"InElastic", Ease::InElastic},
    {"OutElastic", Ease::OutElastic},
    {"InOutElastic", Ease::InOutElastic},
    {"InBack", Ease::InBack},
    {"OutBack", Ease::OutBack},
    {"InOutBack", Ease::InOutBack},
    {"InBounce", Ease::InBounce},
    {"OutBounce", Ease::OutBounce},
    {"InOutBounce", Ease::InOutBounce},
};

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

float evaluate(Ease ease, float t) {
    if (!(t > 0.f)) return 0.f;  // also catches NaN
    // The exponential formulas miss their ends by about 0.001 (InExpo gives 2^-10 at t = 0), so
    // the ends are returned here and not computed.
    if (t >= 1.f) return 1.f;
    switch (ease) {
        case Ease::Linear:
            return t;

        case Ease::InSine:
            return 1.f - pm::cos(t * kPi * 0.5f);
        case Ease::OutSine:
            return pm::sin(t * kPi * 0.5f);
        case Ease::InOutSine:
            return (1.f - pm::cos(kPi * t)) * 0.5f;

        case Ease::InQuad:
            return inPow(t, 2);
        case Ease::OutQuad:
            return outPow(t, 2);
        case Ease::InOutQuad:
            return inOutPow(t, 2);
        case Ease::InCubic:
            return inPow(t, 3);
        case Ease::OutCubic:
            return outPow(t, 3);
        case Ease::InOutCubic:
            return inOutPow(t, 3);
        case Ease::InQuart:
            return inPow(t, 4);
        case Ease::OutQuart:
            return outPow(t, 4);
        case Ease::InOutQuart:
            return inOutPow(t, 4);
        case Ease::InQuint:
            return inPow(t, 5);
        case Ease::OutQuint:
            return outPow(t, 5);
        case Ease::InOutQuint:
            return inOutPow(t, 5);

        case Ease::InExpo:
            return pm::exp2(10.f * t - 10.f);
        case Ease::OutExpo:
            return 1.f - pm::exp2(-10.f * t);
        case Ease::InOutExpo:
            return t < 0.5f ? pm::exp2(20.f * t - 10.f) * 0.5f : (2.f - pm::exp2(-20.f * t + 10.f)) * 0.5f;

        case Ease::InCirc:
            return 1.f - std::sqrt(1.f - t * t);
        case Ease::OutCirc:
            return std::sqrt(1.f - (t - 1.f) * (t - 1.f));
        case Ease::InOutCirc:
            return t < 0.5f ? (1.f - std::sqrt(1.f - 4.f * t * t)) * 0.5f
                            : (std::sqrt(1.f - (-2.f * t + 2.f) * (-2.f * t + 2.f)) + 1.f) * 0.5f;

        case Ease::InElastic:
            return inElastic(t);
        case Ease::OutElastic:
            return outElastic(t);
        case Ease::InOutElastic:
            return inOutElastic(t);

        case Ease::InBack:
            return (kBack + 1.f) * t * t * t - kBack * t * t;
        case Ease::OutBack: {
            // u runs from -1 to 0, which plays InBack backwards and upside down: the curve passes
            // 1 and settles back on it.
            const float u = t - 1.f;
            return 1.f + (kBack + 1.f) * u * u * u + kBack * u * u;
        }
        case Ease::InOutBack: {
            if (t < 0.5f) {
                const float u = 2.f * t;
                return u * u * ((kBackInOut + 1.f) * u - kBackInOut) * 0.5f;
            }
            const float u = 2.f * t - 2.f;
            return (u * u * ((kBackInOut + 1.f) * u + kBackInOut) + 2.f) * 0.5f;
        }

        case Ease::InBounce:
            return 1.f - outBounce(1.f - t);
        case Ease::OutBounce:
            return outBounce(t);
        case Ease::InOutBounce:
            // Each half runs a whole bounce at double speed and half height: t = 0.25 gives (1 -
            // outBounce(0.5)) × 0.5 = (1 - 0.765625) × 0.5, about 0.117.
            return t < 0.5f ? (1.f - outBounce(1.f - 2.f * t)) * 0.5f
                            : (1.f + outBounce(2.f * t - 1.f)) * 0.5f;
    }
    // Reached only by a value outside the enum, which then moves linearly; easeName reports
    // "Linear" for it too.
    return t;
}

std::string_view easeName(Ease ease) {
    const int i = static_cast<int>(ease);
    return i >= 0 && i < kEaseCount ? kNames[i].name : std::string_view("Linear");
}

std::optional<Ease> easeFromName(std::string_view name) {
    for (const NamedEase& n : kNames)
        if (equalsIgnoreCase(n.name, name)) return n.ease;
    return std::nullopt;
}

}  // namespace bd
