/*
 * Steps move, rotate, scale, jump and punch tweens through chosen frame times and checks the
 * object partway and at the end. A test starts tweens on the fixture's manager and then calls
 * frame or frames, which advance the clock and step the manager; that is what drives the tweens.
 * Exact midway values depend on the curve, so those tests name a linear ease or work out the eased
 * progress themselves. Midway values get a tolerance, while resting values are mostly compared
 * exactly. The last test checks a plain function and needs no clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "TweenFixture.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/tween/Ease.h"
#include "platform/tween/TweenCurves.h"

using namespace bd;

namespace {

// GoogleTest builds a new fixture for each TEST_F, so the clock, the manager and the object start
// fresh. Cases looped inside one test share them, so each case has to let its tweens finish before
// the next begins.
class TransformTween : public TweenFixture {
  protected:
    SceneObject object{"block"};
};

// Euler angle in (-180, 180].
float signedAngle(float degrees) {
    // fmod keeps the sign of its input and returns a value strictly between -360 and 360, so a
    // single correction by one turn is enough: -340 becomes 20, and 340 becomes -20.
    float d = std::fmod(degrees, 360.f);
    if (d > 180.f) d -= 360.f;
    // The <= folds -180 onto 180, so a half turn has just one representation.
    if (d <= -180.f) d += 360.f;
    return d;
}

void expectNear(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

// The child starts at world x = 10 + 1 = 11. Halfway to 5 that is 8, and at the end its local x is
// 5 - 10 = -5, because the parent stays at 10.
TEST_F(TransformTween, MoveWorksInWorldSpaceAndMoveLocalUnderTheParent) {
    object.setLocalPosition({10.f, 0.f, 0.f});
    SceneObject& child = object.addChild("child");
    child.setLocalPosition({1.f, 0.f, 0.f});
    tweens.move(child, {5.f, 0.f, 0.f}, 1.f).ease(Ease::Linear);
    frames(2, 0.25f);
    expectNear(child.position(), {8.f, 0.f, 0.f});
    frames(2, 0.25f);
    EXPECT_EQ(child.position(), Vec3(5.f, 0.f, 0.f));
    EXPECT_EQ(child.localPosition(), Vec3(-5.f, 0.f, 0.f));

    tweens.moveLocal(child, {0.f, 3.f, 0.f}, 0.5f);
    frames(4, 0.25f);
    EXPECT_EQ(child.localPosition(), Vec3(0.f, 3.f, 0.f));
    EXPECT_EQ(child.position(), Vec3(10.f, 3.f, 0.f));
}

TEST_F(TransformTween, RotationTakesTheShortWayAcrossZero) {
    // Each pair is 20 degrees apart across the wrap: +20, -20 and -20. Plain interpolation of the
    // numbers would turn 340 degrees the other way.
    const struct { float from, to; } cases[] = {{350.f, 10.f}, {10.f, 350.f}, {-170.f, 170.f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        object.setEulerAngles({0.f, 0.f, c.from});
        tweens.rotate(object, {0.f, 0.f, c.to}, 1.f).ease(Ease::Linear);
        const float span = signedAngle(c.to - c.from);
        for (int i = 1; i <= 10; ++i) {
            frame(0.1f);
            const float expected = signedAngle(c.from + span * std::min(1.f, i / 10.f));
            // The difference is folded rather than the two angles compared, so that 359.99 and
            // 0.01 count as close.
            EXPECT_NEAR(signedAngle(object.eulerAngles().z - expected), 0.f, 0.05f) << "step " << i;
        }
        EXPECT_TRUE(sameRotation(object.rotation(), eulerToQuat({0.f, 0.f, c.to})));
    }
}

TEST_F(TransformTween, RotateLocalEndsOnTheLocalTargetUnderARotatedParent) {
    object.setEulerAngles({0.f, 45.f, 0.f});
    SceneObject& child = object.addChild("child");
    tweens.rotateLocal(child, {-180.f, -180.f, 0.f}, 0.3f);
    frames(3, 0.125f);
    // Compared as rotations because Euler angles are ambiguous: half turns about both x and y
    // equal one half turn about z, so the angles read back need not match those passed in.
    EXPECT_TRUE(sameRotation(child.localRotation(), eulerToQuat({-180.f, -180.f, 0.f})));
    EXPECT_TRUE(sameRotation(object.localRotation(), eulerToQuat({0.f, 45.f, 0.f})));
}

TEST_F(TransformTween, RotationLoopsStartOverFromTheirStartRotation) {
    // Two plays of 0.5 s take 1 s in all. Frames of 0.125 s are exact in binary, so the eighth
    // frame lands right on the end, where the object must rest at 90 and the tween must be gone.
    tweens.rotateLocal(object, {0.f, 0.f, 90.f}, 0.5f).ease(Ease::Linear).loops(2);
    frames(2, 0.125f);
    EXPECT_NEAR(object.localEulerAngles().z, 45.f, 0.05f);
    frames(3, 0.125f);  // second play, a quarter in
    EXPECT_NEAR(object.localEulerAngles().z, 22.5f, 0.05f);
    frames(3, 0.125f);
    EXPECT_NEAR(object.localEulerAngles().z, 90.f, 0.05f);
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST_F(TransformTween, ScaleEndsExactly) {
    SceneObject& body = object.addChild("body");
    tweens.scale(body, 0.f, 1.2f);
    tweens.scale(object, Vec3(1.f, 2.f, 3.f), 0.5f);
    // These frames add up to 1.25 s, past both durations. The parent's own scaling must not show
    // up in the child's local scale.
    frames(10, 0.125f);
    EXPECT_EQ(body.localScale(), Vec3(0.f));
    EXPECT_EQ(object.localScale(), Vec3(1.f, 2.f, 3.f));
}

TEST_F(TransformTween, JumpPeaksAtItsHeightAndLandsExactlyOnTheEnd) {
    tweens.jump(object, {4.f, 0.f, -2.f}, 2.f, 1, 1.f).ease(Ease::Linear);
    frame(0.25f);
    // A quarter of the way the arc is the parabola 4 * 2 * 0.25 * 0.75 = 1.5 high, while x and z
    // advance in a straight line.
    expectNear(object.position(), {1.f, 1.5f, -0.5f});
    frame(0.25f);
    expectNear(object.position(), {2.f, 2.f, -1.f});  // apex above the midpoint
    frames(2, 0.25f);
    EXPECT_EQ(object.position(), Vec3(4.f, 0.f, -2.f));

    object.setPosition({0.f, 1.f, 0.f});
    // Each of the two jumps takes half the duration, so the first apex comes at 0.25 s, at the
    // starting height plus 3, which is 4.
    tweens.jump(object, {4.f, 1.f, 0.f}, 3.f, 2, 1.f).ease(Ease::Linear);
    frame(0.25f);
    expectNear(object.position(), {1.f, 4.f, 0.f});  // first apex
    frame(0.25f);
    expectNear(object.position(), {2.f, 1.f, 0.f});  // lands between the jumps
    frames(2, 0.25f);
    EXPECT_EQ(object.position(), Vec3(4.f, 1.f, 0.f));
}

TEST_F(TransformTween, SnappedJumpStaysOnWholeUnits) {
    tweens.jump(object, {7.f, 0.f, 3.f}, 1.f, 1, 1.3f, true);
    for (int i = 0; i < 20; ++i) {
        frame(0.1f);
        const Vec3 p = object.position();
        // Exact on purpose, and on every frame: a position that is rounded only at the end would
        // fail here. The 20 frames last 2 s, well past the 1.3 s jump.
        ASSERT_EQ(p, glm::round(p)) << "step " << i;
    }
    EXPECT_EQ(object.position(), Vec3(7.f, 0.f, 3.f));
}

// Elasticity decides whether a punch swings past its start to the other side.
TEST_F(TransformTween, PunchSpringsBackToExactlyItsStart) {
    const struct {
        float elasticity;
        float lowest;   // the furthest swing to the other side must reach below this ...
        float highest;  // ... and stay above this
    } cases[] = {{1.f, -1.5f, -2.f}, {0.5f, -0.5f, -1.f}, {0.f, 0.f, -1e-5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("elasticity " + std::to_string(c.elasticity));
        const Vec3 start(1.f, 2.f, 3.f);
        object.setLocalPosition(start);
        tweens.punchPosition(object, {0.f, 2.f, 0.f}, 1.f, 10, c.elasticity);
        float lo = 0.f, hi = 0.f, first = 0.f;
        for (int i = 0; i < 600; ++i) {
            frame(1.f / 600.f);
            const float d = object.localPosition().y - start.y;
            // Keeps the first offset that isn't zero; its sign tells which way the punch set off.
            if (first == 0.f) first = d;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
            EXPECT_FLOAT_EQ(object.localPosition().x, start.x);
        }
        // Adding 1/600 six hundred times may fall just short of 1 s through rounding, so extra
        // frames make sure the punch has ended.
        frames(2, 1.f / 600.f);
        EXPECT_GT(first, 0.f);  // the first swing goes towards the offset
        EXPECT_GT(hi, 1.8f);    // and reaches nearly all of it
        EXPECT_LE(hi, 2.f);
        // With elasticity 0 there is no opposite swing to look for; only the bound below applies,
        // letting the object dip no more than 1e-5 under its start.
        if (c.lowest < 0.f) {
            EXPECT_LT(lo, c.lowest);
        }
        EXPECT_GE(lo, c.highest);
        EXPECT_EQ(object.localPosition(), start);
        EXPECT_EQ(tweens.activeCount(), 0u);
    }
}

TEST_F(TransformTween, CameraShakeRotatesBothWaysAndEndsOnItsStartRotation) {
    float lo = 0.f, hi = 0.f;
    tweens.punchRotation(object, {0.f, 0.f, 5.f}, 0.5f, 10, 1.f).id("cmshk");
    for (int i = 0; i < 300; ++i) {
        frame(1.f / 600.f);
        // Folded so that a swing below zero counts as negative even if the angle is read back as,
        // say, 355.
        const float z = signedAngle(object.localEulerAngles().z);
        lo = std::min(lo, z);
        hi = std::max(hi, z);
    }
    frame(1.f / 600.f);
    EXPECT_GT(hi, 4.5f);
    EXPECT_LT(lo, -4.f);
    EXPECT_EQ(object.localRotation(), Quat(1.f, 0.f, 0.f, 0.f));

    object.setLocalEulerAngles({0.f, 0.f, 30.f});
    const Quat start = object.localRotation();
    tweens.punchRotation(object, {0.f, 0.f, 15.f}, 0.3f).ease(Ease::Linear);
    frame(0.0075f);  // the first swing's peak
    // 0.0075 s is 1/40 of the duration, a quarter of one of the ten swings. The swing has faded by
    // the same 1/40, hence 0.975 and a peak of about 44.6 degrees, added to the starting 30.
    EXPECT_NEAR(object.localEulerAngles().z, 30.f + 15.f * 0.975f, 0.05f);
    frames(7, 0.05f);
    EXPECT_TRUE(sameRotation(object.localRotation(), start, 1e-6f));
}

// A punch with no curve of its own is eased like every other tween: by the manager's default.
TEST_F(TransformTween, PunchesWithoutANamedCurveUseTheDefaultEase) {
    // The second row catches a hard-coded out-quad, the third a named curve overridden by the
    // default. At progress 0.1, out-quad gives 0.19 and linear 0.1, so the wrong curve puts the
    // punch elsewhere in its swing.
    const struct {
        const char* name;
        bool named;  // .ease(curve) given
        Ease curve;  // what the progress must be eased by
        Ease managerDefault;
    } cases[] = {
        {"no curve, out-quad default", false, Ease::OutQuad, Ease::OutQuad},
        {"no curve, another default", false, Ease::InCubic, Ease::InCubic},
        {"named linear", true, Ease::Linear, Ease::OutQuad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tweens.setDefaultEase(c.managerDefault);
        SceneObject target{"label"};
        float value = 0.f;
        TweenRef a = tweens.punchPosition(target, {0.f, 2.f, 0.f}, 1.f, 10, 1.f);
        // The getter and setter form must follow the same curve as the position form. Its lambdas
        // refer to a local of this loop pass, so the tween has to end before the pass does.
        TweenRef b = tweens.punch([&] { return value; }, [&](float v) { value = v; }, 2.f, 1.f, 10, 1.f);
        if (c.named) {
            a.ease(c.curve);
            b.ease(c.curve);
        }
        for (int i = 1; i <= 9; ++i) {
            frame(0.1f);
            const float expected =
                2.f * punchFactor(evaluate(c.curve, 0.1f * static_cast<float>(i)), 10, 1.f);
            EXPECT_NEAR(target.localPosition().y, expected, 1e-3f) << "at " << i;
            EXPECT_NEAR(value, expected, 1e-3f) << "at " << i;
        }
        frames(2, 0.1f);
        EXPECT_EQ(target.localPosition(), Vec3(0.f));
        EXPECT_EQ(value, 0.f);
    }
    tweens.setDefaultEase(Ease::OutQuad);
}

TEST_F(TransformTween, PunchScaleEndsOnItsStartScale) {
    object.setLocalScale(Vec3(2.f));
    tweens.punchScale(object, Vec3(1.05f), 0.4f, 10, 1.f).ease(Ease::Linear);
    frame(0.01f);  // the first swing's peak
    // At 1/40 of the duration the punch adds 1.05 * 0.975, about 1.02, to the starting scale of 2.
    EXPECT_GT(object.localScale().x, 3.f);
    frames(9, 0.05f);
    EXPECT_EQ(object.localScale(), Vec3(2.f));
}

TEST_F(TransformTween, DestroyedObjectsDropTheirTweensWithoutCompletion) {
    Scene scene;
    SceneObject& bar = scene.create("bar");
    SceneObject& block = scene.create("block", &bar);
    int completed = 0;
    tweens.move(block, {3.f, 0.f, 0.f}, 1.f).onComplete([&] { ++completed; });
    tweens.scale(bar, 0.f, 1.f).onComplete([&] { ++completed; });
    frame(0.1f);
    // Destroying the parent takes the block with it, so both tweens must go although just one
    // object was named.
    scene.destroy(bar);
    scene.flushDestroyed();
    // Runs 2 s, twice the tweens' length, so a completion that still fired late would be counted.
    frames(20, 0.1f);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(tweens.activeCount(), 0u);
}

// How bars break apart: jump, spin and shrink, all tagged "mm"; a reset kills them where they are.
TEST_F(TransformTween, KillingTheBreakApartTweensLeavesBlocksWhereTheyAre) {
    SceneObject& body = object.addChild("body");
    bool completed = false;
    tweens.jump(object, {5.f, -5.f, 2.f}, 1.f, 1, 1.2f).id("mm").onComplete([&] { completed = true; });
    tweens.rotate(object, {-300.f, 120.f, 359.f}, 0.6f).loops(4).id("mm");
    tweens.scale(body, 0.f, 1.2f).id("mm");
    frames(5, 0.1f);
    const Vec3 position = object.position();
    const Vec3 scale = body.localScale();
    // The id reaches across objects and tween kinds: the jump and spin on the object and the
    // shrink on its child make three.
    EXPECT_EQ(tweens.killById("mm"), 3);
    // Brings the total to 2.5 s, past even the four 0.6 s spins, so a surviving tween would have
    // moved something or completed.
    frames(20, 0.1f);
    EXPECT_EQ(object.position(), position);
    EXPECT_EQ(body.localScale(), scale);
    EXPECT_FALSE(completed);
}

// A punch keeps at most eight swings a second: faster ones beat with the display's refresh.
TEST(PunchOscillations, AtMostEightASecondAtLeastOneNeverMoreThanAsked) {
    // The limit is eight times the duration, rounded down: 0.4 s allows 3.2, so 3, and 0.2 s
    // allows 1.6, so 1. Long durations leave the asked count alone, as 2.2 s would allow 17. Zero
    // and negative durations still give one swing.
    const struct {
        int asked;
        float duration;
        int kept;
    } cases[] = {
        {10, 0.4f, 3},  {10, 0.3f, 2}, {10, 0.2f, 1}, {10, 0.05f, 1},
        {10, 2.2f, 10}, {4, 5.f, 4},   {10, 0.f, 1},  {10, -1.f, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readableOscillations(c.asked, c.duration), c.kept) << c.asked << " over " << c.duration;
    // The third argument replaces the rate of eight, so one second at four a second keeps 4.
    EXPECT_EQ(readableOscillations(10, 1.f, 4.f), 4);
}
