/*
 * Each function wraps one value of a UI element in a getter and a setter for the tween manager,
 * then ties the tween to the element's watch handle through target(). The call itself moves
 * nothing: the two callbacks hold a raw pointer and run later, as the manager steps the tween. The
 * returned TweenRef is what target() hands back, so callers can keep chaining on it.
 */
#include "platform/ui/UiTweens.h"

#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"

namespace bd {

TweenRef tweenAnchoredPosition(TweenManager& tweens, UiRect& rect, Vec2 to, float duration) {
    // The callbacks keep this address, not a copy of the rect, so they read and write the live
    // element.
    UiRect* r = &rect;
    return tweens
        .to([r] { return r->anchoredPosition; }, [r](const Vec2& v) { r->anchoredPosition = v; }, to,
            duration)
        .target(rect.watch());
}

TweenRef punchAnchoredPosition(TweenManager& tweens, UiRect& rect, Vec2 offset, float duration,
                               int oscillations, float elasticity) {
    UiRect* r = &rect;
    return tweens
        .punch([r] { return r->anchoredPosition; }, [r](const Vec2& v) { r->anchoredPosition = v; }, offset,
               duration, oscillations, elasticity)
        .target(rect.watch());
}

TweenRef tweenColor(TweenManager& tweens, Label& label, const Color& to, float duration) {
    Label* l = &label;
    return tweens.to([l] { return l->color; }, [l](const Color& c) { l->color = c; }, to, duration)
        .target(label.watch());
}

TweenRef tweenColor(TweenManager& tweens, Image& image, const Color& to, float duration) {
    Image* i = &image;
    return tweens.to([i] { return i->color; }, [i](const Color& c) { i->color = c; }, to, duration)
        .target(image.watch());
}

// Reads and writes only color.a. A tweenColor on the same label writes the whole colour, alpha
// included, so the two overwrite each other's alpha if they run together.
TweenRef tweenAlpha(TweenManager& tweens, Label& label, float to, float duration) {
    Label* l = &label;
    return tweens.to([l] { return l->color.a; }, [l](const float& a) { l->color.a = a; }, to, duration)
        .target(label.watch());
}

TweenRef tweenAlpha(TweenManager& tweens, PanelGroup& group, float to, float duration) {
    PanelGroup* g = &group;
    return tweens.to([g] { return g->alpha; }, [g](const float& a) { g->alpha = a; }, to, duration)
        .target(group.watch());
}

TweenRef tweenFillAmount(TweenManager& tweens, Image& image, float to, float duration) {
    Image* i = &image;
    return tweens
        .to([i] { return i->fillAmount(); }, [i](const float& f) { i->setFillAmount(f); }, to, duration)
        .target(image.watch());
}

TweenRef typeText(TweenManager& tweens, Label& label, std::string_view to, float duration) {
    Label* l = &label;
    // The getter spells out its return type because a plain lambda would return the text by value
    // and copy the string on each read.
    return tweens
        .typeText([l]() -> const std::string& { return l->text; }, [l](const std::string& t) { l->text = t; },
                  to, duration, label.richText)
        .target(label.watch());
}

}  // namespace bd
