// A UI image: a sprite (named; the renderer resolves the name) tinted by a colour, optionally
// filled only in part, as progress bars and countdown rings are. The component's enabled switch
// is its visibility. With receivesPointerHits on, the image is a pointer target: it takes the
// hits that land on it, even without any handler, so an overlay image blocks what lies below.
#pragma once

#include <string>

#include "platform/core/Math.h"
#include "platform/scene/Component.h"

namespace bd {

enum class FillMethod {
    None,        // the whole image
    Horizontal,  // from the left edge, fillAmount of the width
    Radial360,   // a sector from the top, clockwise, fillAmount of the full turn
};

class Image : public Component {
  public:
    std::string sprite;
    Color color = Color::white();
    FillMethod fillMethod = FillMethod::None;
    bool receivesPointerHits = true;

    bool visible() const { return enabled(); }
    void setVisible(bool visible) { setEnabled(visible); }

    // 0..1; values outside are clamped, and a value that is not a number reads as 0.
    float fillAmount() const { return fillAmount_; }
    void setFillAmount(float amount);

    // Whether the point at normalized rect coordinates (0,0 lower-left, 1,1 upper-right) lies in
    // the filled part. With FillMethod::None every point of the rect does.
    bool fillCovers(Vec2 normalized) const;

  private:
    float fillAmount_ = 1.f;
};

}  // namespace bd
