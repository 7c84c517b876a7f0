// The viewport fitter: the orthographic size and visible size under each constraint, the nine
// anchor points around the camera, the most recent instance, and the debug outline's lines.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "devtools/ViewportHandler.h"
#include "platform/core/Log.h"
#include "platform/render/Camera.h"
#include "platform/scene/Scene.h"

namespace {

using bd::Vec3;

// Compares each component on its own, so a failure names the axis. The checks do not abort, so all
// three axes are reported even when the first is off.
void expectVecNear(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Each test gets a fresh fixture and scene, while ViewportHandler::Instance is static and outlives
// both. Teardown therefore has to bring it back to null.
class ViewportHandlerTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Clearing comes first because the handlers must be gone before Instance is checked; a
        // pointer left behind would carry over into the next test.
        scene.clear();
        EXPECT_EQ(ViewportHandler::Instance, nullptr);
    }

    // A camera object with the handler, created at `begin` as the scene does.
    ViewportHandler& make(ViewportHandler::Constraint constraint, float units, int pixelW, int pixelH,
                          Vec3 at = Vec3(0.f, 0.f, -10.f)) {
        bd::SceneObject& o = scene.create("Camera");
        o.setPosition(at);
        camera = &o.add<bd::Camera>();
        camera->setProjection(bd::Projection::Orthographic);
        camera->setPixelSize(pixelW, pixelH);
        // In a scene that has already begun, this call creates the handler at once, before the
        // constraint and units below are set. Tests that check computed sizes therefore call make
        // first and scene.begin() afterwards.
        ViewportHandler& v = o.add<ViewportHandler>();
        v.constraint = constraint;
        v.UnitsSize = units;
        return v;
    }

    bd::Scene scene;
    // Not owned: it points into the object of the latest make call and dangles once that object is
    // destroyed. It stays null in tests that do not use make or set it themselves.
    bd::Camera* camera = nullptr;
};

TEST_F(ViewportHandlerTest, PortraitFixesTheHeight) {
    ViewportHandler& v = make(ViewportHandler::Constraint::Portrait, 10.f, 540, 960);
    scene.begin();
    EXPECT_EQ(v.camera, camera);
    // The orthographic size is half the visible height: 10 / 2 = 5. The width follows from the
    // aspect, 10 * 540 / 960 = 5.625.
    EXPECT_FLOAT_EQ(camera->orthographicSize(), 5.f);
    EXPECT_FLOAT_EQ(v.Height(), 10.f);
    EXPECT_FLOAT_EQ(v.Width(), 10.f * camera->aspect());
    EXPECT_FLOAT_EQ(v.Width(), 5.625f);
}

TEST_F(ViewportHandlerTest, LandscapeFixesTheWidth) {
    ViewportHandler& v = make(ViewportHandler::Constraint::Landscape, 10.f, 500, 1000);
    scene.begin();
    EXPECT_FLOAT_EQ(camera->aspect(), 0.5f);
    // The width is held at 10, so the height is 10 / 0.5 = 20 and the orthographic size is half of
    // that.
    EXPECT_FLOAT_EQ(camera->orthographicSize(), 10.f);
    EXPECT_FLOAT_EQ(v.Height(), 20.f);
    EXPECT_FLOAT_EQ(v.Width(), 10.f);
}

TEST_F(ViewportHandlerTest, NinePointsSurroundTheCameraAtZeroDepth) {
    // An off-centre position shows that the points follow the camera in x and y, while its depth
    // of -10 must not reach them.
    ViewportHandler& v = make(ViewportHandler::Constraint::Landscape, 10.f, 500, 1000, Vec3(2.f, 3.f, -10.f));
    scene.begin();
    // Width 10, height 20 around (2, 3).
    expectVecNear(v.MiddleCenter(), Vec3(2.f, 3.f, 0.f));
    // Half the width and half the height are taken off the centre: 2 - 5 = -3 and 3 - 10 = -7.
    expectVecNear(v.BottomLeft(), Vec3(-3.f, -7.f, 0.f));
    expectVecNear(v.BottomCenter(), Vec3(2.f, -7.f, 0.f));
    expectVecNear(v.BottomRight(), Vec3(7.f, -7.f, 0.f));
    expectVecNear(v.MiddleLeft(), Vec3(-3.f, 3.f, 0.f));
    expectVecNear(v.MiddleRight(), Vec3(7.f, 3.f, 0.f));
    expectVecNear(v.TopLeft(), Vec3(-3.f, 13.f, 0.f));
    expectVecNear(v.TopCenter(), Vec3(2.f, 13.f, 0.f));
    expectVecNear(v.TopRight(), Vec3(7.f, 13.f, 0.f));
}

TEST_F(ViewportHandlerTest, ComputedOnceAtCreation) {
    ViewportHandler& v = make(ViewportHandler::Constraint::Portrait, 10.f, 540, 960, Vec3(2.f, 3.f, -10.f));
    scene.begin();
    // Position, aspect and units all change after creation. The start and update passes below
    // would expose a handler that recomputes in either of them.
    v.object().setPosition(Vec3(50.f, 50.f, -10.f));
    camera->setPixelSize(960, 540);
    v.UnitsSize = 4.f;
    scene.runStarts();
    scene.update();
    expectVecNear(v.MiddleCenter(), Vec3(2.f, 3.f, 0.f));
    EXPECT_FLOAT_EQ(v.Height(), 10.f);
    EXPECT_FLOAT_EQ(camera->orthographicSize(), 5.f);
}

TEST_F(ViewportHandlerTest, InstanceIsTheMostRecentAndClearsWhenItGoes) {
    ViewportHandler& first = make(ViewportHandler::Constraint::Portrait, 10.f, 540, 960);
    scene.begin();
    EXPECT_EQ(ViewportHandler::Instance, &first);
    // A later one comes from a template, as objects created during play do.
    auto tmpl = bd::Scene::makeTemplate("CameraTemplate");
    tmpl->add<bd::Camera>().setProjection(bd::Projection::Orthographic);
    // Set on the template, so the value is already in place when the instance is created and
    // computes its height of 6.
    tmpl->add<ViewportHandler>().UnitsSize = 6.f;
    ViewportHandler& second = *scene.instantiate(*tmpl).get<ViewportHandler>();
    EXPECT_EQ(ViewportHandler::Instance, &second);
    EXPECT_FLOAT_EQ(second.Height(), 6.f);
    // The older one going does not clear the newer one.
    scene.destroy(first.object());
    scene.flushDestroyed();
    EXPECT_EQ(ViewportHandler::Instance, &second);
    scene.destroy(second.object());
    scene.flushDestroyed();
    EXPECT_EQ(ViewportHandler::Instance, nullptr);
}

TEST_F(ViewportHandlerTest, LiveListsTheCreatedHandlersOfItsOwnSceneOldestFirst) {
    ViewportHandler& first = make(ViewportHandler::Constraint::Portrait, 10.f, 540, 960);
    EXPECT_TRUE(ViewportHandler::Live(scene).empty()) << "not created before the scene begins";
    scene.begin();
    ViewportHandler& second = make(ViewportHandler::Constraint::Landscape, 4.f, 540, 960);
    {
        bd::Scene other;
        other.begin();
        bd::SceneObject& o = other.create("OtherCamera");
        o.add<bd::Camera>().setProjection(bd::Projection::Orthographic);
        ViewportHandler& theirs = o.add<ViewportHandler>();
        // Fatal, because front() on an empty vector is undefined behaviour.
        ASSERT_EQ(ViewportHandler::Live(other).size(), 1u);
        EXPECT_EQ(ViewportHandler::Live(other).front(), &theirs);
        const std::vector<ViewportHandler*> mine = ViewportHandler::Live(scene);
        ASSERT_EQ(mine.size(), 2u) << "another scene's handler is not listed";
        EXPECT_EQ(mine[0], &first);
        EXPECT_EQ(mine[1], &second);
        // TearDown clears only the fixture's scene, so this scene has to remove its own handler.
        other.clear();
    }
    first.object().setActive(false);
    EXPECT_EQ(ViewportHandler::Live(scene).size(), 2u) << "an inactive handler is still created";
    scene.destroy(first.object());
    scene.flushDestroyed();
    ASSERT_EQ(ViewportHandler::Live(scene).size(), 1u);
    EXPECT_EQ(ViewportHandler::Live(scene).front(), &second);
}

TEST_F(ViewportHandlerTest, WithoutCameraWarnsAndKeepsZeros) {
    // The capture has to exist before the scene begins, since the warning is logged while the
    // handler is created.
    bd::LogCapture log;
    ViewportHandler& v = scene.create("NoCamera").add<ViewportHandler>();
    scene.begin();
    EXPECT_EQ(v.camera, nullptr);
    EXPECT_EQ(log.count("ViewportHandler: no camera on NoCamera"), 1);
    EXPECT_EQ(v.Width(), 0.f);
    expectVecNear(v.TopRight(), Vec3(0.f));
    EXPECT_FALSE(v.DebugOutline().has_value());
}

// Every corner of a box appears as the end of exactly three of its twelve edges.
int cornerDegree(const ViewportHandler::Outline& o, const Vec3& corner) {
    int n = 0;
    // Both ends are tested, so the direction of a segment does not matter. Each comparison adds 0
    // or 1.
    for (const auto& s : o.segments)
        n += (glm::length(s.from - corner) < 1e-3f) + (glm::length(s.to - corner) < 1e-3f);
    return n;
}

TEST_F(ViewportHandlerTest, OrthographicOutlineIsTheViewBoxInTheCameraPlacement) {
    ViewportHandler& v = make(ViewportHandler::Constraint::Portrait, 10.f, 500, 1000, Vec3(2.f, 3.f, -10.f));
    v.wireColor = bd::Color::green();
    camera->setClipPlanes(1.f, 21.f);
    scene.begin();
    auto outline = v.DebugOutline();
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(outline->color, bd::Color::green());
    // Half extents 2.5 × 5, depth from 1 to 21 in front of the camera at (2, 3, -10).
    for (float x : {-2.5f, 2.5f})
        for (float y : {-5.f, 5.f})
            for (float z : {1.f, 21.f})
                EXPECT_EQ(cornerDegree(*outline, Vec3(2.f + x, 3.f + y, -10.f + z)), 3);

    // Turned a quarter about y, the camera looks along world +x; the box turns with it.
    v.object().setEulerAngles(Vec3(0.f, 90.f, 0.f));
    // Asked for again because the earlier result holds the old segments. Unlike the sizes and
    // anchor points, the outline follows the camera's current placement.
    outline = v.DebugOutline();
    ASSERT_TRUE(outline.has_value());
    const Vec3 forward = camera->forward();
    // After the turn, right is world -z, and up is still +y because the turn is about y. For x =
    // 2.5, y = 5, z = 21 the corner is (23, 8, -12.5).
    const Vec3 right = v.object().rotation() * Vec3(1.f, 0.f, 0.f);
    EXPECT_NEAR(forward.x, 1.f, 1e-5f);
    for (float x : {-2.5f, 2.5f})
        for (float y : {-5.f, 5.f})
            for (float z : {1.f, 21.f})
                EXPECT_EQ(cornerDegree(*outline,
                                       Vec3(2.f, 3.f, -10.f) + right * x + Vec3(0.f, y, 0.f) + forward * z),
                          3);
}

TEST_F(ViewportHandlerTest, PerspectiveOutlineIsTheFrustum) {
    // Built without make, which would switch the camera to orthographic. The object is left
    // unplaced, and the expected corners take the eye to be at the origin, looking along +z.
    bd::SceneObject& o = scene.create("Camera");
    camera = &o.add<bd::Camera>();
    camera->setPixelSize(1000, 500);
    camera->setFieldOfView(90.f);
    camera->setClipPlanes(1.f, 10.f);
    ViewportHandler& v = o.add<ViewportHandler>();
    scene.begin();
    auto outline = v.DebugOutline();
    ASSERT_TRUE(outline.has_value());
    // tan(45°) = 1: half heights 1 and 10, half widths twice that (aspect 2).
    for (float sx : {-1.f, 1.f})
        for (float sy : {-1.f, 1.f}) {
            EXPECT_EQ(cornerDegree(*outline, Vec3(2.f * sx, sy, 1.f)), 3);
            EXPECT_EQ(cornerDegree(*outline, Vec3(20.f * sx, 10.f * sy, 10.f)), 3);
        }
    // The four side edges point back to the eye.
    int throughEye = 0;
    for (const auto& s : outline->segments) {
        const Vec3 d = s.to - s.from;
        // Edges of the near and far rectangles keep a constant z. They cannot be extended to the
        // eye, and the division below would be by zero.
        if (std::abs(d.z) < 1e-3f) continue;
        // Extends the edge to z = 0. From (2, 1, 1) to (20, 10, 10), d is (18, 9, 9) and the
        // factor 1/9, which gives (0, 0, 0).
        const Vec3 atEye = s.from - d * (s.from.z / d.z);
        throughEye += glm::length(atEye) < 1e-3f;
    }
    EXPECT_EQ(throughEye, 4);
}

}  // namespace
