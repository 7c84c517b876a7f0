/*
 * Runs UI tweens through a headless engine with fixed time steps and checks the values halfway and
 * at the end. Each test starts a tween on a component, advances some frames and reads the
 * component directly. Frame count times step length gives the elapsed time, so the default step of
 * 0.1 makes ten frames one second.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/GameClock.h"
#include "platform/scene/Scene.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiTweens.h"
#include "support/HeadlessEngine.h"

using namespace bd;

namespace {

// The scene and tweens of a headless engine, run frame by frame.
class UiTweens : public ::testing::Test {
  protected:
    // The scene has to begin before any frame is run.
    void SetUp() override { engine->begin(); }
    void frames(int count, float dt = 0.1f) {
        for (int i = 0; i < count; ++i) engine->frame(dt);
    }
    SceneObject& object() { return scene.create("element"); }

    // Declared first because the references below are initialised from it, and members are built
    // in order of declaration.
    bdtest::HeadlessEngine engine;
    GameClock& clock = engine->clock();
    TweenManager& tweens = engine->tweens();
    Scene& scene = engine->scene();
};

TEST_F(UiTweens, AnchoredPositionMovesToItsTarget) {
    UiRect& r = object().add<UiRect>();
    r.anchoredPosition = {0.f, -2000.f};
    bool done = false;
    tweenAnchoredPosition(tweens, r, {100.f, 0.f}, 1.f).ease(Ease::Linear).onComplete([&] { done = true; });
    frames(5);  // half of the duration
    EXPECT_NEAR(r.anchoredPosition.x, 50.f, 0.01f);
    EXPECT_NEAR(r.anchoredPosition.y, -1000.f, 0.1f);
    EXPECT_FALSE(done);
    frames(5);
    EXPECT_EQ(r.anchoredPosition, Vec2(100.f, 0.f));
    EXPECT_TRUE(done);
}

TEST_F(UiTweens, PunchedAnchoredPositionSpringsBackToItsStart) {
    UiRect& r = object().add<UiRect>();
    r.anchoredPosition = {10.f, 20.f};
    punchAnchoredPosition(tweens, r, {0.f, 30.f}, 0.5f);
    float highest = r.anchoredPosition.y;
    // Sixty short steps cover 0.6 s, past the end of the 0.5 s punch, and sample it finely enough
    // to catch the peak.
    for (int i = 0; i < 60; ++i) {
        frames(1, 0.01f);
        highest = std::max(highest, r.anchoredPosition.y);
    }
    // The punch starts at 20 with a strength of 30, so it has to rise by more than half of that.
    EXPECT_GT(highest, 35.f);
    EXPECT_EQ(r.anchoredPosition, Vec2(10.f, 20.f));
}

TEST_F(UiTweens, LabelAlphaFadeKeepsTheColour) {
    Label& l = object().add<Label>();
    l.color = {0.2f, 0.4f, 0.6f, 0.f};
    tweenAlpha(tweens, l, 1.f, 0.5f);
    frames(8);
    EXPECT_EQ(l.color, Color(0.2f, 0.4f, 0.6f, 1.f));
    tweenColor(tweens, l, Color::green(), 0.15f);
    frames(3);
    EXPECT_EQ(l.color, Color::green());
}

TEST_F(UiTweens, FillColourAndGroupAlphaReachTheirEnds) {
    Image& img = object().add<Image>();
    PanelGroup& g = object().add<PanelGroup>();
    g.alpha = 0.f;
    tweenFillAmount(tweens, img, 0.f, 1.f);
    tweenColor(tweens, img, Color::red(), 1.f);
    tweenAlpha(tweens, g, 1.f, 0.6f);
    // At 0.4 s all three tweens are still running; the next eight frames bring the total to 1.2 s,
    // past the longest.
    frames(4);
    EXPECT_GT(img.fillAmount(), 0.f);
    EXPECT_LT(img.fillAmount(), 1.f);
    EXPECT_GT(g.alpha, 0.f);
    frames(8);
    EXPECT_EQ(img.fillAmount(), 0.f);
    EXPECT_EQ(img.color, Color::red());
    EXPECT_EQ(g.alpha, 1.f);
}

TEST_F(UiTweens, TypedTextEndsOnTheNewText) {
    Label& l = object().add<Label>();
    l.text = "0%";
    typeText(tweens, l, "<color=red>42</color>%", 1.f).ease(Ease::Linear);
    // Halfway through, the label must show neither the old text nor the complete new one.
    frames(5);
    EXPECT_NE(l.text, "0%");
    EXPECT_NE(l.text, "<color=red>42</color>%");
    frames(5);
    EXPECT_EQ(l.text, "<color=red>42</color>%");
    EXPECT_EQ(l.plainText(), "42%");
}

TEST_F(UiTweens, TweenOfADestroyedElementIsDroppedWithoutCompleting) {
    SceneObject& o = object();
    UiRect& r = o.add<UiRect>();
    bool done = false;
    TweenRef t = tweenAnchoredPosition(tweens, r, {100.f, 0.f}, 1.f).onComplete([&] { done = true; });
    frames(2);
    scene.destroy(o);
    scene.flushDestroyed();
    // Two seconds would finish a living tween twice over, so a completion call could not be
    // missed.
    frames(20);
    EXPECT_FALSE(t.isActive());
    EXPECT_FALSE(done);
}

}  // namespace
