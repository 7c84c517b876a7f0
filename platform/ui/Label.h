// A UI text label. The text may carry rich-text markup (see RichText.h), which stays in `text`
// and is read when the label is drawn or measured; with richText off the markup is shown as it
// is written. The component's enabled switch is the label's visibility: a hidden label is not
// drawn and keeps its text.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/scene/Component.h"
#include "platform/ui/RichText.h"

namespace bd {

class UiRect;

enum class TextAlign {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

class Label : public Component {
  public:
    std::string text;
    Color color = Color::black();
    float fontSize = 36.f;  // canvas units
    TextAlign alignment = TextAlign::MiddleCenter;
    bool richText = true;
    // An outline around every glyph, so that the text reads on any backdrop whatever colour it
    // takes: its width in canvas units (0: none) and its colour (faded with the label).
    float outlineWidth = 0.f;
    Color outlineColor = Color::black();
    // When set, the text shows only inside this rectangle's place on screen (a text that slides in
    // across its panel's edge shows only on the panel). A rectangle of the same panel, which
    // lives as long as the label. Glyphs are cut along the rectangle's screen axes.
    const UiRect* clipTo = nullptr;

    bool visible() const { return enabled(); }
    void setVisible(bool visible) { setEnabled(visible); }

    // The text as it reads on screen: markup removed when richText is on.
    std::string plainText() const;
    // The styled runs to draw, in order, into a caller-kept buffer (its capacity is reused). The
    // runs point into `text` and are valid until it changes. With richText off there is one run.
    void runs(std::vector<TextRun>& out) const;
};

}  // namespace bd
