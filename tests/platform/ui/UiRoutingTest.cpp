/*
 * Feeds simulated pointer frames, focus presses and typed text to one UiSystem and checks which
 * element reacts and in what order. The fixture builds elements under a canvas, and the handlers
 * installed by record() append to a shared event list that the cases compare as a whole. The
 * UiSystem remembers the pressed target, dragged slider and focused field between frames, so a
 * held press has to be released before the next tap. Many cases flip a switch between two frames,
 * which shows whether a decision is taken at the press or at the release.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "UiTestScene.h"
#include "platform/input/Input.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/PointerTarget.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiSystem.h"

using namespace bd;

namespace {

class UiRouting : public uitest::UiScene {
  protected:
    void SetUp() override {
        UiScene::SetUp();
        // The base SetUp has to run first, because it creates the canvas; until then the pointer
        // is null.
        ui.setCanvas(canvas);
    }

    // A button that writes "<name>:down", ":up" and ":click" into the event list.
    PointerTarget& button(SceneObject& parent, const std::string& name, Vec2 min, Vec2 size) {
        // No Image is added here. A bare PointerTarget takes hits over its own rectangle, and the
        // cases that add an Image to the button depend on that starting point.
        SceneObject& o = element(parent, name, min, size);
        PointerTarget& t = o.add<PointerTarget>();
        record(t, name);
        return t;
    }
    void record(PointerTarget& t, const std::string& name) {
        // The name is captured by value because the caller's string may be a temporary that is
        // gone before the handler runs. A copied target therefore reports under the original's
        // name.
        t.onPointerDown = [this, name] { events.push_back(name + ":down"); };
        t.onPointerUp = [this, name] { events.push_back(name + ":up"); };
        t.onClick = [this, name] { events.push_back(name + ":click"); };
    }

    // One frame of pointer input at a point in canvas units.
    void frame(bool held, Vec2 canvasPoint) {
        // A press or a release exists only as a change of the held flag between two frames: held,
        // held, not held gives one down and one up. Points are converted on the way in, so a
        // canvas x of 300 reaches Input as 150.
        input.beginFrame();
        input.setPointer(held, toScreen(canvasPoint));
        ui.process(input);
    }
    void down(Vec2 p) { frame(true, p); }
    void up(Vec2 p) { frame(false, p); }
    void tap(Vec2 p) {
        down(p);
        up(p);
    }
    // Gives the name of the object that was hit, which may be a child image and not the target
    // that gets the events. An empty string means that nothing was hit.
    std::string hitName(Vec2 canvasPoint) const {
        const SceneObject* o = ui.hitTest(toScreen(canvasPoint));
        return o ? o->name() : "";
    }

    // Members of this class are destroyed before those of the base, so the UiSystem goes away
    // before the scene and canvas it points to.
    UiSystem ui;
    Input input;
    std::vector<std::string> events;
};

// --- which element takes a press ---

// Below: a button. Over it, later in the hierarchy: a panel with a group, holding a second
// button; then an overlay image (inactive until a case turns it on). All cover the same area.
struct HitCase {
    // Also serves as the generated test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Runs once all four objects exist and before the first hit test, so it only has to change
    // what differs from the plain setup.
    std::function<void(SceneObject& below, SceneObject& panel, SceneObject& above, SceneObject& overlay)>
        setup;
    // Kept apart from the events because an object can take the hit and still have no handler to
    // call, as the overlay image does.
    const char* expectedHit;
    std::vector<std::string> expectedEvents;
    // Lets a failing case print its name; gtest would otherwise dump the raw bytes of the struct.
    friend void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface is used instead of TestWithParam because the fixture already derives from
// testing::Test, and a second Test base would be ambiguous.
class HitRouting : public UiRouting, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitRouting, PressGoesToTheTopmostReachableElement) {
    const HitCase& c = GetParam();
    SceneObject& below = button(*root, "below", {100, 100}, {400, 400}).object();
    SceneObject& panel = element(*root, "panel", {100, 100}, {400, 400});
    panel.add<PanelGroup>();
    SceneObject& above = button(panel, "above", {0, 0}, {400, 400}).object();
    // Created last under the root, so it lies over both buttons whenever a case makes it active.
    // The probe point (300, 300) is the middle of the 100 to 500 square that the buttons share.
    SceneObject& overlay = scene.create("overlay", root);
    overlay.add<UiRect>().stretchToParent();
    overlay.add<Image>();
    overlay.setActive(false);
    c.setup(below, panel, above, overlay);

    EXPECT_EQ(hitName({300, 300}), c.expectedHit);
    tap({300, 300});
    EXPECT_EQ(events, c.expectedEvents);
}

const std::vector<std::string> kAboveClicked = {"above:down", "above:up", "above:click"};
const std::vector<std::string> kBelowClicked = {"below:down", "below:up", "below:click"};

// The rows pin down which switches matter. Group alpha does not: a fully transparent panel still
// takes hits. An Image on the button's own object takes over the decision, so switching off its
// hits makes the button unreachable, while without an Image the enabled state of the PointerTarget
// decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitRouting,
    ::testing::Values(
        HitCase{"TopmostWins", [](auto&, auto&, auto&, auto&) {}, "above", kAboveClicked},
        HitCase{
            "NonInteractableGroupLetsTheHitThrough",
            [](auto&, SceneObject& panel, auto&, auto&) { panel.get<PanelGroup>()->interactable = false; },
            "below", kBelowClicked},
        HitCase{"NonBlockingGroupLetsTheHitThrough",
                [](auto&, SceneObject& panel, auto&, auto&) {
                    panel.get<PanelGroup>()->blocksPointerHits = false;
                },
                "below", kBelowClicked},
        HitCase{"TransparentGroupStillTakesHits",
                [](auto&, SceneObject& panel, auto&, auto&) { panel.get<PanelGroup>()->alpha = 0.f; },
                "above", kAboveClicked},
        HitCase{"DisabledGroupHasNoEffect",
                [](auto&, SceneObject& panel, auto&, auto&) {
                    // Switched off first so that the row proves something: the flag would block
                    // the button if the disabled group were still consulted.
                    panel.get<PanelGroup>()->interactable = false;
                    panel.get<PanelGroup>()->setEnabled(false);
                },
                "above", kAboveClicked},
        HitCase{"InactiveElementIsSkipped",
                [](auto&, auto&, SceneObject& above, auto&) { above.setActive(false); }, "below",
                kBelowClicked},
        HitCase{"InactivePanelSkipsItsChildren",
                [](auto&, SceneObject& panel, auto&, auto&) { panel.setActive(false); }, "below",
                kBelowClicked},
        HitCase{"OverlayImageSwallowsTheHit",
                [](auto&, auto&, auto&, SceneObject& overlay) { overlay.setActive(true); }, "overlay",
                std::vector<std::string>{}},
        HitCase{"OverlayWithHitsOffLetsItThrough",
                [](auto&, auto&, auto&, SceneObject& overlay) {
                    overlay.setActive(true);
                    // The overlay stays active and visible, so this flag alone lets the press
                    // through to the button beneath.
                    overlay.get<Image>()->receivesPointerHits = false;
                },
                "above", kAboveClicked},
        HitCase{"HiddenOverlayImageLetsItThrough",
                [](auto&, auto&, auto&, SceneObject& overlay) {
                    overlay.setActive(true);
                    // The hit flag is left on here; hiding the image is enough to take it out of
                    // the hit test.
                    overlay.get<Image>()->setVisible(false);
                },
                "above", kAboveClicked},
        HitCase{
            "ImageWithHitsOffTurnsTheButtonDeaf",
            [](auto&, auto&, SceneObject& above, auto&) { above.add<Image>().receivesPointerHits = false; },
            "below", kBelowClicked},
        HitCase{
            "DisabledTargetWithoutImageTakesNoHit",
            [](auto&, auto&, SceneObject& above, auto&) { above.get<PointerTarget>()->setEnabled(false); },
            "below", kBelowClicked},
        HitCase{"EverythingOffLeavesNothing",
                [](SceneObject& below, SceneObject& panel, auto&, auto&) {
                    // Both routes have to be closed: the lower button by being inactive, the upper
                    // one through its group. The hit test then returns null.
                    below.setActive(false);
                    panel.get<PanelGroup>()->blocksPointerHits = false;
                },
                "", std::vector<std::string>{}}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

// Hierarchy order beats depth. The child of "a" covers 0 to 500 and "b" covers 250 to 750, so both
// contain (300, 300), and "b" wins as the later sibling of the child's parent. The other points
// lie in only one of them or in neither.
TEST_F(UiRouting, LaterSiblingOfAnAncestorLiesOverEarlierDescendants) {
    SceneObject& a = element(*root, "a", {0, 0}, {500, 500});
    button(a, "a-child", {0, 0}, {500, 500});
    button(*root, "b", {250, 250}, {500, 500});
    EXPECT_EQ(hitName({300, 300}), "b");
    EXPECT_EQ(hitName({100, 100}), "a-child");
    EXPECT_EQ(hitName({700, 700}), "b");
    EXPECT_EQ(hitName({900, 900}), "");
}

TEST_F(UiRouting, HitOnAButtonsIconPressesTheButton) {
    PointerTarget& b = button(*root, "button", {100, 100}, {300, 100});
    // Placed relative to the button, the icon covers 110 to 160 on both axes, so the tap at 120
    // lands on it. The icon has no PointerTarget, so the events go to its parent.
    SceneObject& icon = element(b.object(), "icon", {10, 10}, {50, 50});
    icon.add<Image>();
    EXPECT_EQ(hitName({120, 120}), "icon");
    tap({120, 120});
    EXPECT_EQ(events, (std::vector<std::string>{"button:down", "button:up", "button:click"}));
}

TEST_F(UiRouting, GroupAboveTheCanvasObjectTurnsTheWholeUiDeaf) {
    SceneObject& holder = scene.create("Holder");
    holder.add<PanelGroup>().interactable = false;
    // The canvas object now has a parent of its own, so the search for enclosing groups must go on
    // past the canvas up to the top of the scene.
    root->setParent(&holder);
    button(*root, "b", {0, 0}, {500, 500});
    EXPECT_EQ(hitName({100, 100}), "");
}

TEST_F(UiRouting, ObjectWaitingToBeDestroyedTakesNoHit) {
    scene.begin();
    button(*root, "below", {0, 0}, {500, 500});
    SceneObject& top = button(*root, "top", {0, 0}, {500, 500}).object();
    // The object is only marked here and would leave the scene at the next flush. The hit test has
    // to skip it in the meantime and find the button underneath.
    scene.destroy(top);
    EXPECT_EQ(hitName({100, 100}), "below");
}

// --- press and release ---

TEST_F(UiRouting, ReleaseGoesToThePressedElementAndClicksOnlyOverIt) {
    button(*root, "a", {0, 0}, {200, 200});
    button(*root, "b", {300, 0}, {200, 200});
    down({100, 100});
    EXPECT_TRUE(ui.pressedTarget() != nullptr);
    EXPECT_TRUE(ui.pressedTarget()->pressed());
    frame(true, {400, 100});  // dragged over b while held
    // The release belongs to the target that took the press, so "a" gets its up even over "b".
    // There is no click, since the pointer is not over "a", and "b" hears nothing because no press
    // began on it.
    up({400, 100});
    EXPECT_EQ(events, (std::vector<std::string>{"a:down", "a:up"}));
    EXPECT_EQ(ui.pressedTarget(), nullptr);

    // Leaving the button does not cancel the press; only the place of the release decides about
    // the click.
    events.clear();
    down({100, 100});
    frame(true, {400, 100});
    frame(true, {150, 150});  // and back before the release
    up({150, 150});
    EXPECT_EQ(events, (std::vector<std::string>{"a:down", "a:up", "a:click"}));
}

TEST_F(UiRouting, ReleaseUnderANewOverlayDoesNotClick) {
    button(*root, "a", {0, 0}, {200, 200});
    SceneObject& overlay = scene.create("overlay", root);
    overlay.add<UiRect>().stretchToParent();
    overlay.add<Image>();
    overlay.setActive(false);
    down({100, 100});
    // The pointer does not move, but the release is tested against the scene as it is now. The
    // overlay is hit instead of the button, so the up arrives without a click.
    overlay.setActive(true);
    up({100, 100});
    EXPECT_EQ(events, (std::vector<std::string>{"a:down", "a:up"}));
}

TEST_F(UiRouting, PressOnNothingThenReleaseOverAButtonDoesNothing) {
    button(*root, "a", {0, 0}, {200, 200});
    // No target is held after this press, so the release over the button has nobody to report to.
    down({600, 600});
    up({100, 100});
    EXPECT_TRUE(events.empty());
}

TEST_F(UiRouting, ReleaseHandlerThatSwitchesHitsOffStillClicks) {
    // The main menu's click area turns its own hits off when play starts, on release.
    PointerTarget& area = button(*root, "area", {0, 0}, {1080, 1920});
    Image& img = area.object().add<Image>();
    // Replaces the recording handler, so it has to add its own event. It runs between down and
    // click, and turning the hits off at that moment must not cost the click; the second tap then
    // finds nothing to press.
    area.onPointerUp = [&] {
        events.push_back("area:up");
        img.receivesPointerHits = false;
    };
    tap({500, 500});
    EXPECT_EQ(events, (std::vector<std::string>{"area:down", "area:up", "area:click"}));
    events.clear();
    tap({500, 500});
    EXPECT_TRUE(events.empty());
}

TEST_F(UiRouting, TargetDestroyedWhilePressedGetsNothingAndNothingBreaks) {
    scene.begin();
    SceneObject& a = button(*root, "a", {0, 0}, {200, 200}).object();
    down({100, 100});
    scene.destroy(a);
    // The reference to the object is dead from here on. The UiSystem must have let go of its
    // pressed target too, or the release below would reach a destroyed component.
    scene.flushDestroyed();
    up({100, 100});
    EXPECT_EQ(events, (std::vector<std::string>{"a:down"}));
    EXPECT_EQ(ui.pressedTarget(), nullptr);
}

TEST_F(UiRouting, LoadingOverlayBlocksInputWhileItFades) {
    button(*root, "play", {0, 0}, {1080, 1920});
    SceneObject& loading = scene.create("loading", root);
    loading.add<UiRect>().stretchToParent();
    loading.add<Image>();
    PanelGroup& group = loading.add<PanelGroup>();
    // Fading out: alpha on its way to 0, switches still on.
    for (float alpha : {1.f, 0.6f, 0.1f, 0.f}) {
        // Alpha has no say in hit testing, so even the tap at 0 is swallowed by the overlay image.
        group.alpha = alpha;
        tap({500, 500});
    }
    EXPECT_TRUE(events.empty());
    // The fade has ended: hits off, then interactable off.
    group.blocksPointerHits = false;
    group.interactable = false;
    tap({500, 500});
    EXPECT_EQ(events, (std::vector<std::string>{"play:down", "play:up", "play:click"}));
}

TEST_F(UiRouting, CopyOfAPressedButtonStartsReleasedAndKeepsItsHandlers) {
    scene.begin();
    PointerTarget& original = button(*root, "a", {0, 0}, {200, 200});
    down({100, 100});
    ASSERT_TRUE(original.pressed());
    // Copied while the original is held: the handlers come along, the pressed state does not.
    SceneObject& copy = scene.instantiate(original.object(), root);
    // Moves the copy from 0 to 200 out to 500 to 700, so that the tap at (600, 600) can only reach
    // the copy.
    copy.get<UiRect>()->anchoredPosition = {500.f, 500.f};
    EXPECT_FALSE(copy.get<PointerTarget>()->pressed());
    up({100, 100});
    // Drops the original's events, so that what follows comes from the copy, which still reports
    // as "a".
    events.clear();
    tap({600, 600});
    EXPECT_EQ(events, (std::vector<std::string>{"a:down", "a:up", "a:click"}));
}

// --- sliders ---

TEST_F(UiRouting, SliderFollowsThePointerWhileHeld) {
    // The track runs from x 100 to 500, so the value is (x - 100) / 400: 300 gives 0.5, 400 gives
    // 0.75, and 900 is clamped to exactly 1.
    SceneObject& o = element(*root, "slider", {100, 100}, {400, 40});
    Slider& s = o.add<Slider>();
    std::vector<float> changes;
    s.onValueChanged = [&](float v) { changes.push_back(v); };
    // The press itself already sets the value; no movement is needed for the first change.
    down({300, 120});
    EXPECT_EQ(ui.draggedSlider(), &s);
    frame(true, {400, 500});  // off the slider vertically: only x counts
    frame(true, {400, 500});  // no movement, no change
    frame(true, {900, 120});  // past the right end
    up({900, 120});
    frame(false, {100, 120});  // moving after the release changes nothing
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_NEAR(changes[0], 0.5f, 1e-5f);
    EXPECT_NEAR(changes[1], 0.75f, 1e-5f);
    EXPECT_EQ(changes[2], 1.f);
    EXPECT_EQ(ui.draggedSlider(), nullptr);
}

TEST_F(UiRouting, SliderHandleChildDragsTheSlider) {
    SceneObject& o = element(*root, "slider", {100, 100}, {400, 40});
    Slider& s = o.add<Slider>();
    s.setRange(0.f, 10.f);
    o.add<Image>().receivesPointerHits = false;  // the track itself takes no hits
    // The handle covers x 100 to 140 and is the only part that can be hit. Dragging it still
    // measures along the whole track: 20 of 400 units over a range of 10 gives 0.5, and 100 units
    // give 2.5.
    element(o, "handle", {0, 0}, {40, 40}).add<Image>();
    down({120, 120});
    EXPECT_NEAR(s.value(), 0.5f, 1e-4f);
    frame(true, {200, 120});
    EXPECT_NEAR(s.value(), 2.5f, 1e-4f);
    up({200, 120});
    // The track alone does not start a drag.
    down({400, 120});
    EXPECT_NEAR(s.value(), 2.5f, 1e-4f);
    up({400, 120});
}

// --- keyboard ---

TEST_F(UiRouting, PressFocusedClicksTheFocusedButtonThatInputCanReach) {
    PointerTarget& a = button(*root, "a", {0, 0}, {200, 200});
    SceneObject& panel = element(*root, "panel", {0, 0}, {1080, 1920});
    PanelGroup& group = panel.add<PanelGroup>();
    PointerTarget& b = button(panel, "b", {300, 0}, {200, 200});
    // Nothing has focus yet, so the call reports that it pressed nothing.
    EXPECT_FALSE(ui.pressFocused());
    a.focused = true;
    b.focused = true;
    // Two targets carry the focus flag. The press goes to "b", the later one in the hierarchy, and
    // runs the same three handlers as a tap.
    EXPECT_TRUE(ui.pressFocused());
    EXPECT_EQ(events, (std::vector<std::string>{"b:down", "b:up", "b:click"}));
    events.clear();
    // With its group not interactable, "b" is passed over although it is still marked focused, and
    // "a" gets the press.
    group.interactable = false;
    EXPECT_TRUE(ui.pressFocused());
    EXPECT_EQ(events, (std::vector<std::string>{"a:down", "a:up", "a:click"}));
    events.clear();
    a.object().setActive(false);
    EXPECT_FALSE(ui.pressFocused());
    EXPECT_TRUE(events.empty());
}

TEST_F(UiRouting, PressFocusesAnInputFieldAndAPressElsewhereEndsTheEdit) {
    SceneObject& o = element(*root, "field", {100, 100}, {400, 80});
    InputField& field = o.add<InputField>();
    std::vector<std::string> ended;
    field.onEndEdit = [&](const std::string& t) { ended.push_back(t); };
    // No field has focus yet, so this text must not turn up in the field later.
    ui.typeText("ignored");
    tap({200, 120});
    ASSERT_EQ(ui.focusedField(), &field);
    EXPECT_TRUE(field.focused());
    ui.typeText("12.5");
    ui.backspace();
    // Submitting reports the text but keeps the focus, which is why the tap elsewhere ends the
    // edit a second time and the list holds "12." twice.
    ui.submit();
    EXPECT_EQ(field.text(), "12.");
    tap({800, 800});
    EXPECT_FALSE(field.focused());
    EXPECT_EQ(ui.focusedField(), nullptr);
    EXPECT_EQ(ended, (std::vector<std::string>{"12.", "12."}));
    ui.typeText("9");
    EXPECT_EQ(field.text(), "12.");
}

}  // namespace
