// Routes the primary pointer and the keyboard to the UI elements under one canvas. The engine
// owns one per canvas and calls process() once per frame after the input is read.
//
// A press goes to the topmost element under the pointer (later in hierarchy order is drawn later,
// so it lies on top) that takes pointer hits: an object with a UiRect and an enabled Image whose
// receivesPointerHits is on, or, on an object without an Image, an enabled PointerTarget, Slider
// or InputField. Inactive objects, objects waiting to be destroyed, and objects under a panel
// group that is not interactable or does not block pointer hits are passed over with all their
// children. The hit object's own handlers receive the press, or else those of its nearest
// ancestor that has any (so a button's icon presses the button); a hit that finds no handler is
// swallowed, which is how a full-screen overlay blocks the controls below it. The release of a
// press goes to the element that got the press, wherever the pointer is then, and clicks it when
// the release is over it too. A slider follows the pointer while the press that landed on it is
// held; a press on an input field focuses it and a press anywhere else takes the focus away.
#pragma once

#include <string_view>

#include "platform/core/Math.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/InputField.h"
#include "platform/ui/PointerTarget.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiRect.h"

namespace bd {

class Input;

class UiSystem {
  public:
    UiSystem() = default;
    // The canvas whose object is the root of the UI tree (one canvas per tree).
    explicit UiSystem(Canvas* canvas) { setCanvas(canvas); }
    // Changing the canvas drops the current press and focus without calling handlers.
    void setCanvas(Canvas* canvas);
    Canvas* canvas() const { return canvas_.get(); }

    // Once per frame: press, drag and release of the primary pointer.
    void process(const Input& input);

    // The topmost element under a screen point that takes pointer hits (see above); null if none.
    SceneObject* hitTest(Vec2 screenPixels) const;
    // The object whose handlers a hit on `hit` goes to: `hit` or its nearest ancestor within the
    // canvas that has an enabled PointerTarget, Slider or InputField; null when there is none.
    SceneObject* handlerFor(SceneObject* hit) const;
    // Whether an object takes pointer hits itself (the first test of hitTest, without position,
    // activity or panel groups).
    static bool receivesHits(const SceneObject& object);

    // The pointer target that the held press landed on, and the slider being dragged (null if none).
    PointerTarget* pressedTarget() const { return pressed_.get(); }
    Slider* draggedSlider() const { return dragged_.get(); }

    // --- keyboard ---
    // Presses and releases the topmost focused PointerTarget that input can reach, as a click.
    // Returns whether there was one.
    bool pressFocused();
    InputField* focusedField() const { return focused_.get(); }
    // Moves the focus (null: none); the field that loses it ends its edit.
    void focus(InputField* field);
    // Text, backspace and Enter for the focused field.
    void typeText(std::string_view utf8);
    void backspace();
    void submit();

  private:
    void press(Vec2 screenPixels);
    void release(Vec2 screenPixels);
    const SceneObject* root() const;

    Ref<Canvas> canvas_;
    Ref<PointerTarget> pressed_;
    Ref<Slider> dragged_;
    Ref<InputField> focused_;
    bool pressActive_ = false;
};

}  // namespace bd
