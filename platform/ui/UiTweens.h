// Tweens of UI values: a UI rectangle's anchored position (menu sways, score punches), label and
// image colours, label alpha, image fill amount, panel-group alpha and typed label text. Each is
// a thin call of the tween manager's getter/setter tweens that watches the component, so a tween
// whose element is destroyed is dropped without completing. They return the tween's handle for
// easing, delay, id and completion as usual. Rotation and scale of UI elements are those of their
// scene objects and use the manager's transform tweens (rotate, scale, punchRotation, ...).
#pragma once

#include <string_view>

#include "platform/core/Math.h"
#include "platform/tween/TweenManager.h"

namespace bd {

class Image;
class Label;
class PanelGroup;
class UiRect;

// Moves the anchored position to `to` (not snapped to whole units unless asked).
TweenRef tweenAnchoredPosition(TweenManager& tweens, UiRect& rect, Vec2 to, float duration);
// Pushes the anchored position by `offset` and lets it spring back to where it started.
TweenRef punchAnchoredPosition(TweenManager& tweens, UiRect& rect, Vec2 offset, float duration,
                               int oscillations = 10, float elasticity = 1.f);

TweenRef tweenColor(TweenManager& tweens, Label& label, const Color& to, float duration);
TweenRef tweenColor(TweenManager& tweens, Image& image, const Color& to, float duration);
// Fades only the alpha of the colour; red, green and blue stay as they are.
TweenRef tweenAlpha(TweenManager& tweens, Label& label, float to, float duration);
TweenRef tweenAlpha(TweenManager& tweens, PanelGroup& group, float to, float duration);

TweenRef tweenFillAmount(TweenManager& tweens, Image& image, float to, float duration);

// Types `to` over the label's current text, character by character (rich-text tags kept whole
// when the label renders rich text).
TweenRef typeText(TweenManager& tweens, Label& label, std::string_view to, float duration);

}  // namespace bd
