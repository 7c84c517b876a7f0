/*
 * Checks Camera's conversions between world, viewport and screen points, its view and projection
 * matrices, and the choice of a scene's main camera. Expected values come from closed formulas or
 * hand-placed cameras, and the matrices are compared with the viewport functions so that drawing
 * and picking cannot drift apart. Viewport x and y run from 0 to 1 from the bottom left, and z is
 * the depth in world units along the camera's forward. Most tests use a fixture whose scene has
 * already begun, because only then does a camera count as live.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/render/Camera.h"
#include "platform/scene/Scene.h"

using namespace bd;

namespace {

// Absolute tolerance for coordinates of a few units; tests with large depths or pixel values pass
// a wider one.
constexpr float kEps = 1e-4f;

void expectNear(const Vec3& actual, const Vec3& expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps) << "x";
    EXPECT_NEAR(actual.y, expected.y, eps) << "y";
    EXPECT_NEAR(actual.z, expected.z, eps) << "z";
}

// Half the visible height at depth 1 for a vertical field of view in degrees: 90° gives tan 45° =
// 1.
float tanHalf(float fovDegrees) {
    return std::tan(0.5f * fovDegrees * kDegToRad);
}

// Normalised device coordinates of a world point through the GL matrices.
Vec3 toNdc(const Camera& cam, const Vec3& world) {
    // The matrix stands left of the column vector, and the division by w applies the perspective.
    // The point must not lie in the camera's own plane under perspective, where w is 0.
    const Vec4 clip = cam.viewProjectionMatrix() * Vec4(world, 1.f);
    return Vec3(clip) / clip.w;
}

// A scene that has begun, so cameras in it are live.
class CameraSceneTest : public ::testing::Test {
  protected:
    void SetUp() override { scene.begin(); }
    void TearDown() override { scene.clear(); }
    // The default position puts the world plane z = 0 at depth 7 for an unturned camera. The
    // returned reference belongs to the scene and ends with its object.
    Camera& addCamera(const char* name, const Vec3& position = {0, 0, -7}) {
        SceneObject& o = scene.create(name);
        o.setPosition(position);
        return o.add<Camera>();
    }
    Scene scene;
};

// --- visible size against the closed form ---

struct SizeCase {
    float fov;
    int width, height;
    // Distance along the camera's forward, not the straight-line distance to the point, so one
    // depth describes a whole plane across the view.
    float depth;
};

// GoogleTest finds this by argument-dependent lookup and prints readable values in failures
// instead of raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << "fov " << c.fov << ", " << c.width << "x" << c.height << ", depth " << c.depth;
}

// CameraSceneTest already derives from ::testing::Test, so only the parameter interface is mixed
// in; TestWithParam would bring a second Test base.
class VisibleSizeTest : public CameraSceneTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(VisibleSizeTest, MatchesClosedFormAndViewportCorners) {
    const SizeCase c = GetParam();
    Camera& cam = addCamera("cam", {1.5f, -20.f, -3.f});
    cam.object().setEulerAngles({10.f, 35.f, 5.f});  // placement must not change the sizes
    cam.setFieldOfView(c.fov);
    cam.setPixelSize(c.width, c.height);
    const float aspect = static_cast<float>(c.width) / static_cast<float>(c.height);
    // The view is a pyramid whose height grows linearly with depth: 90° at depth 1 gives 2 · 1 · 1
    // = 2, and the square 500x500 picture makes the width 2 as well.
    const float h = 2.f * c.depth * tanHalf(c.fov);

    EXPECT_NEAR(cam.aspect(), aspect, 1e-6f);
    // The tolerance is relative because the heights in the table differ widely, from about 1.7
    // (120° at 0.5) to about 17.5 (10° at 100).
    EXPECT_NEAR(cam.visibleHeightAt(c.depth), h, 1e-4f * h);
    EXPECT_NEAR(cam.visibleWidthAt(c.depth), h * aspect, 1e-4f * h * aspect);

    const Vec3 bl = cam.viewportToWorld({0, 0, c.depth});
    const Vec3 br = cam.viewportToWorld({1, 0, c.depth});
    const Vec3 tl = cam.viewportToWorld({0, 1, c.depth});
    // Measured as a length between corners rather than a difference in x, since the camera is
    // turned and its edges do not follow the world axes.
    EXPECT_NEAR(glm::length(br - bl), h * aspect, 1e-4f * h * aspect);
    EXPECT_NEAR(glm::length(tl - bl), h, 1e-4f * h);
    // Both corners lie in the plane at that depth in front of the camera.
    EXPECT_NEAR(glm::dot(bl - cam.position(), cam.forward()), c.depth, 1e-4f * c.depth);
    EXPECT_NEAR(glm::dot(tl - cam.position(), cam.forward()), c.depth, 1e-4f * c.depth);
}

INSTANTIATE_TEST_SUITE_P(Table, VisibleSizeTest,
                         ::testing::Values(SizeCase{60.f, 540, 960, 7.f}, SizeCase{60.f, 540, 960, 10.f},
                                           SizeCase{30.f, 1920, 1080, 7.f}, SizeCase{90.f, 500, 500, 1.f},
                                           SizeCase{120.f, 1080, 2400, 0.5f},
                                           SizeCase{10.f, 750, 1334, 100.f}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // angle is cut to an int to avoid a decimal point. The index keeps
                             // names unique when two cases share angle and size.
                             const SizeCase& c = info.param;
                             return "fov" + std::to_string(static_cast<int>(c.fov)) + "_" +
                                    std::to_string(c.width) + "x" + std::to_string(c.height) + "_case" +
                                    std::to_string(info.index);
                         });

// --- the block-size example: 5 units wide at depth 7 ---

TEST_F(CameraSceneTest, ViewFiveUnitsWideAtSevenGivesWidthFive) {
    Camera& cam = addCamera("cam", {0, 0, -7});
    // Field of view that makes the visible width 5 at depth 7 on a 540 × 960 picture.
    const float height = 5.f / cam.aspect();
    // The height formula solved for the angle: the aspect 0.5625 gives a height of 8.889, and 2 ·
    // atan(8.889 / 14) is about 64.8°.
    cam.setFieldOfView(2.f * std::atan(height / (2.f * 7.f)) * kRadToDeg);

    const Vec3 left = cam.viewportToWorld({0, 0, 7});
    const Vec3 right = cam.viewportToWorld({1, 0, 7});
    EXPECT_NEAR(glm::length(right - left), 5.f, kEps);
    // The camera at z = −7 measures at the world plane z = 0, lower corners of the view.
    expectNear(left, {-2.5f, -0.5f * height, 0.f});
    expectNear(right, {2.5f, -0.5f * height, 0.f});
    EXPECT_NEAR(glm::length(right - left) / 5.f, 1.f, kEps);  // one block unit
}

TEST_F(CameraSceneTest, VisibleHeightAtDepthTenFromViewportPoints) {
    Camera& cam = addCamera("cam", {0, -12, -7});
    for (float fov : {40.f, 60.f, 75.f}) {
        cam.setFieldOfView(fov);
        // The difference in y is the full height only because this camera is not turned; its own y
        // of −12 cancels out.
        const float h = cam.viewportToWorld({0, 1, 10}).y - cam.viewportToWorld({0, 0, 10}).y;
        // 20 is 2 · depth 10, so a 60° view is about 11.55 units high.
        EXPECT_NEAR(h, 20.f * tanHalf(fov), kEps) << "fov " << fov;
    }
}

// --- round trips ---

struct RoundTripCase {
    Projection projection;
    Vec3 position;
    // Angles in degrees, applied to the camera's object rather than to the camera.
    Vec3 euler;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << (c.projection == Projection::Perspective ? "perspective" : "orthographic") << " at ("
        << c.position.x << ", " << c.position.y << ", " << c.position.z << ")";
}

class RoundTripTest : public CameraSceneTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, ViewportWorldScreenRoundTrips) {
    const RoundTripCase c = GetParam();
    Camera& cam = addCamera("cam", c.position);
    cam.object().setEulerAngles(c.euler);
    cam.setProjection(c.projection);
    cam.setPixelSize(720, 1280);
    // The points include one outside the 0 to 1 range and one at depth 250, so a conversion that
    // clamped to the picture would fail here.
    const std::vector<Vec3> viewports = {{0.5f, 0.5f, 7.f},  {0, 0, 7.f},        {1, 1, 10.f},
                                         {0.25f, 0.8f, 1.f}, {-0.3f, 1.4f, 3.f}, {0.9f, 0.1f, 250.f}};
    for (const Vec3& vp : viewports) {
        const Vec3 world = cam.viewportToWorld(vp);
        expectNear(cam.worldToViewport(world), vp, 1e-3f);
        const Vec3 screen = cam.worldToScreen(world);
        // Screen x and y are viewport values times the pixel size, and depth passes through
        // unchanged: {0.25, 0.8, 1} becomes {180, 1024, 1}. The tolerance is in pixels, hence the
        // larger number.
        expectNear(screen, {vp.x * 720.f, vp.y * 1280.f, vp.z}, 0.05f);
        // A small error in the viewport point grows with distance under perspective, so the
        // tolerance does too: 0.008 at depth 7 and 0.251 at depth 250.
        expectNear(cam.screenToWorld(screen), world, 1e-3f * (1.f + vp.z));
        // This pair never touches the world, only scales by the pixel size and back, so it can be
        // held to a tighter tolerance.
        expectNear(cam.screenToViewport(cam.viewportToScreen(vp)), vp, 1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, RoundTripTest,
                         ::testing::Values(RoundTripCase{Projection::Perspective, {0, 0, -7}, {0, 0, 0}},
                                           RoundTripCase{Projection::Perspective, {3, -40, -7}, {20, -30, 8}},
                                           RoundTripCase{Projection::Orthographic, {0, 0, -7}, {0, 0, 0}},
                                           RoundTripCase{
                                               Projection::Orthographic, {2, 3, -10}, {-15, 60, 90}}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.projection == Projection::Perspective
                                                    ? "Perspective"
                                                    : "Orthographic") +
                                    std::to_string(info.index);
                         });

TEST_F(CameraSceneTest, ScreenPixelsHaveOriginBottomLeft) {
    Camera& cam = addCamera("cam");
    cam.setPixelSize(540, 960);
    expectNear(cam.viewportToScreen({0, 0, 5}), {0, 0, 5});
    // The top-right corner is the full size, 540 and 960, not the index of the last pixel, which
    // would be one less.
    expectNear(cam.viewportToScreen({1, 1, 5}), {540, 960, 5});
    // The bottom-left pixel is below and left of the top-right one in the world too.
    const Vec3 a = cam.screenToWorld({0, 0, 7});
    const Vec3 b = cam.screenToWorld({540, 960, 7});
    EXPECT_LT(a.x, b.x);
    EXPECT_LT(a.y, b.y);
}

// --- handedness: the picture is not mirrored ---

TEST_F(CameraSceneTest, PlusXIsRightAndPlusYIsUp) {
    for (Projection p : {Projection::Perspective, Projection::Orthographic}) {
        Camera& cam = addCamera("cam", {0, 0, -7});
        cam.setProjection(p);
        // The origin is straight ahead of a camera at z = −7, so it lands in the middle with depth
        // 0 − (−7) = 7.
        expectNear(cam.worldToViewport({0, 0, 0}), {0.5f, 0.5f, 7.f});
        EXPECT_GT(cam.worldToViewport({1, 0, 0}).x, 0.5f);
        EXPECT_LT(cam.worldToViewport({-1, 0, 0}).x, 0.5f);
        EXPECT_GT(cam.worldToViewport({0, 1, 0}).y, 0.5f);
        EXPECT_GT(cam.worldToViewport({0, 0, 3}).z, 7.f);  // +z is further into the screen

        // The GL matrices agree: +x lands right in clip space, +y at the top.
        EXPECT_GT(toNdc(cam, {1, 0, 0}).x, 0.f);
        // A point moved along x alone must stay on the horizontal centre line; a swapped or skewed
        // axis would show here.
        EXPECT_NEAR(toNdc(cam, {1, 0, 0}).y, 0.f, kEps);
        EXPECT_GT(toNdc(cam, {0, 1, 0}).y, 0.f);
        EXPECT_NEAR(toNdc(cam, {0, 1, 0}).x, 0.f, kEps);
        // Nearer points get smaller depth (GL's default depth test keeps them).
        EXPECT_LT(toNdc(cam, {0, 0, -2}).z, toNdc(cam, {0, 0, 5}).z);
        // Clears this pass's camera before the next projection is tried. After the flush cam no
        // longer refers to a live object, so it must not be used again.
        scene.destroy(cam.object());
        scene.flushDestroyed();
    }
}

TEST_F(CameraSceneTest, GlMatricesAgreeWithViewportConversion) {
    for (Projection p : {Projection::Perspective, Projection::Orthographic}) {
        Camera& cam = addCamera("cam", {4, -9, -6});
        cam.object().setEulerAngles({12, -25, 7});
        cam.setProjection(p);
        // The planes enclose the tested depths 3, 7 and 40, which is why the NDC z of each point
        // can be required to lie strictly between −1 and 1.
        cam.setClipPlanes(0.5f, 60.f);
        for (const Vec3& vp : {Vec3(0.5f, 0.5f, 7), Vec3(0.1f, 0.9f, 3), Vec3(0.8f, 0.3f, 40)}) {
            const Vec3 ndc = toNdc(cam, cam.viewportToWorld(vp));
            // Maps NDC's −1 to 1 onto the viewport's 0 to 1: viewport x 0.1 corresponds to NDC
            // −0.8.
            EXPECT_NEAR(0.5f * (ndc.x + 1.f), vp.x, 1e-4f);
            EXPECT_NEAR(0.5f * (ndc.y + 1.f), vp.y, 1e-4f);
            EXPECT_GT(ndc.z, -1.f);
            EXPECT_LT(ndc.z, 1.f);
            // Eye space looks along −z: the depth in front is −z_eye.
            const Vec4 eye = cam.viewMatrix() * Vec4(cam.viewportToWorld(vp), 1.f);
            EXPECT_NEAR(-eye.z, vp.z, 1e-3f);
        }
        // The clip planes map to the ends of GL's depth range.
        EXPECT_NEAR(toNdc(cam, cam.viewportToWorld({0.3f, 0.6f, 0.5f})).z, -1.f, 1e-3f);
        EXPECT_NEAR(toNdc(cam, cam.viewportToWorld({0.3f, 0.6f, 60.f})).z, 1.f, 1e-3f);
        scene.destroy(cam.object());
        scene.flushDestroyed();
    }
}

// --- orthographic fitting (viewport fitter values) ---

TEST_F(CameraSceneTest, OrthographicPortraitSizeFive) {
    Camera& cam = addCamera("cam", {2, 3, -10});
    cam.setProjection(Projection::Orthographic);
    cam.setPixelSize(540, 960);
    // The orthographic size is half the visible height, so a view 10 units high needs 5; the width
    // follows from the aspect as 10 · 0.5625 = 5.625.
    cam.setOrthographicSize(10.f / 2.f);  // Portrait, 10 units high
    EXPECT_FLOAT_EQ(cam.orthographicSize(), 5.f);
    EXPECT_FLOAT_EQ(cam.visibleHeightAt(1.f), 10.f);
    EXPECT_FLOAT_EQ(cam.visibleHeightAt(100.f), 10.f);
    EXPECT_NEAR(cam.visibleWidthAt(3.f), 10.f * 540.f / 960.f, kEps);

    // The centre of the view is the camera's own x and y, at any depth.
    expectNear(cam.viewportToWorld({0.5f, 0.5f, 10.f}), {2, 3, 0});
    // World z is the camera's z plus the depth: −10 + 30 = 20.
    expectNear(cam.viewportToWorld({0.5f, 0.5f, 30.f}), {2, 3, 20});
    // Half the width is 5 · 0.5625 = 2.8125, so the corners lie that far left and right of x = 2,
    // and 5 below and above y = 3.
    const float halfW = 5.f * cam.aspect();
    expectNear(cam.viewportToWorld({0, 0, 10}), {2 - halfW, -2, 0});
    expectNear(cam.viewportToWorld({1, 1, 10}), {2 + halfW, 8, 0});
    // No perspective: the same x and y at another depth give the same viewport point.
    const Vec3 near = cam.worldToViewport({3, 4, -5});
    const Vec3 far = cam.worldToViewport({3, 4, 50});
    EXPECT_NEAR(near.x, far.x, kEps);
    EXPECT_NEAR(near.y, far.y, kEps);
    // Depth stays a true distance in orthographic views too: 50 − (−10) = 60.
    EXPECT_NEAR(far.z, 60.f, kEps);
}

TEST_F(CameraSceneTest, OrthographicLandscapeOnHalfAspect) {
    Camera& cam = addCamera("cam", {0, 0, -10});
    cam.setProjection(Projection::Orthographic);
    cam.setPixelSize(500, 1000);
    // To fix the width, the height is derived from it: 10 / 0.5 = 20, and half of that is the size
    // 10.
    cam.setOrthographicSize(10.f / cam.aspect() / 2.f);  // Landscape, 10 units wide
    EXPECT_FLOAT_EQ(cam.orthographicSize(), 10.f);
    // Depth 0 is a valid argument here because an orthographic view has the same size at any
    // depth.
    EXPECT_FLOAT_EQ(cam.visibleHeightAt(0.f), 20.f);
    EXPECT_FLOAT_EQ(cam.visibleWidthAt(0.f), 10.f);
    EXPECT_NEAR(glm::length(cam.viewportToWorld({1, 0, 4}) - cam.viewportToWorld({0, 0, 4})), 10.f, kEps);
}

// --- placement comes from the scene object ---

TEST_F(CameraSceneTest, FollowsItsObjectAndParents) {
    SceneObject& base = scene.create("CamBase");
    SceneObject& shake = scene.create("CamShake", &base);
    SceneObject& camObject = scene.create("Camera", &shake);
    // Only the camera's object carries the offset of −7; the two parents stay at the origin, so
    // each can be moved or turned on its own.
    camObject.setLocalPosition({0, 0, -7});
    Camera& cam = camObject.add<Camera>();

    expectNear(cam.viewportToWorld({0.5f, 0.5f, 7}), {0, 0, 0});
    base.setPosition({0, -25, 0});  // the camera follow moves the base down
    // The base's −25 in y reaches the camera through both parents, while the local −7 in z is
    // kept.
    expectNear(cam.position(), {0, -25, -7});
    expectNear(cam.viewportToWorld({0.5f, 0.5f, 7}), {0, -25, 0});
    expectNear(cam.worldToViewport({0, -25, 0}), {0.5f, 0.5f, 7});

    // A scaled parent moves the camera but does not change what it sees.
    const float width = glm::length(cam.viewportToWorld({1, 0, 7}) - cam.viewportToWorld({0, 0, 7}));
    base.setLocalScale({2, 2, 2});
    // The doubled scale takes the camera from z = −7 to z = −14, but depth is still counted in
    // unscaled world units, so the width at depth 7 stays equal.
    EXPECT_NEAR(glm::length(cam.viewportToWorld({1, 0, 7}) - cam.viewportToWorld({0, 0, 7})), width, kEps);
    base.setLocalScale({1, 1, 1});

    // A roll of 180° about z (a shake taken to the extreme) puts +x on the left.
    shake.setLocalEulerAngles({0, 0, 180});
    EXPECT_LT(cam.worldToViewport({1, -25, 0}).x, 0.5f);
    // The same roll turns up into down: this point is one unit above the view's centre in the
    // world but appears in the lower half.
    EXPECT_LT(cam.worldToViewport({0, -24, 0}).y, 0.5f);
}

TEST_F(CameraSceneTest, TurnedCameraLooksAlongItsForward) {
    Camera& cam = addCamera("cam", {1, 2, 3});
    cam.object().setEulerAngles({0, 90, 0});  // turned to look along world +x
    expectNear(cam.forward(), {1, 0, 0});
    // Five units along +x from {1, 2, 3} gives {6, 2, 3}.
    expectNear(cam.viewportToWorld({0.5f, 0.5f, 5}), {6, 2, 3});
    // Its right is world −z, its up stays world +y.
    EXPECT_GT(cam.worldToViewport({6, 2, 2}).x, 0.5f);
    EXPECT_GT(cam.worldToViewport({6, 3, 3}).y, 0.5f);
    EXPECT_GT(toNdc(cam, {6, 2, 2}).x, 0.f);

    // The new angles replace the earlier turn instead of adding to it, so the camera is pitched
    // from its unturned state.
    cam.object().setEulerAngles({90, 0, 0});  // pitched to look straight down
    expectNear(cam.forward(), {0, -1, 0});
    // Two units straight down from y = 2 reaches y = 0, with x and z unchanged.
    expectNear(cam.viewportToWorld({0.5f, 0.5f, 2}), {1, 0, 3});
}

// --- the main camera ---

TEST_F(CameraSceneTest, MainIsMarkedCameraElseFirstLive) {
    // With no live camera the result is null, so callers have to check it.
    EXPECT_EQ(Camera::main(scene), nullptr);
    Camera& first = addCamera("first");
    Camera& second = addCamera("second");
    // Nothing is marked yet, so the first camera added wins over the later one.
    EXPECT_EQ(Camera::main(scene), &first);

    second.setMain(true);
    EXPECT_EQ(Camera::main(scene), &second);
    // Disabling takes the camera out of the choice but keeps its mark, which is why enabling it
    // again makes it main without another setMain.
    second.setEnabled(false);
    EXPECT_EQ(Camera::main(scene), &first);
    second.setEnabled(true);
    EXPECT_EQ(Camera::main(scene), &second);

    // An inactive object has the same effect as a disabled camera, although the camera's own
    // enabled flag is untouched.
    second.object().setActive(false);
    EXPECT_EQ(Camera::main(scene), &first);
    second.object().setActive(true);

    // Destroying the marked camera must drop it from the live list at the flush, or main() would
    // return a dangling pointer.
    scene.destroy(second.object());
    scene.flushDestroyed();
    EXPECT_EQ(Camera::main(scene), &first);
    scene.destroy(first.object());
    scene.flushDestroyed();
    EXPECT_EQ(Camera::main(scene), nullptr);
}

TEST_F(CameraSceneTest, TemplatesAndUnbegunScenesHaveNoLiveCamera) {
    auto prototype = Scene::makeTemplate("CameraTemplate");
    // The mark is set on the template, so this shows that even a marked camera does not count
    // while it belongs to a template.
    prototype->add<Camera>().setMain(true);
    EXPECT_EQ(Camera::main(scene), nullptr);

    {
        Scene notBegun;
        notBegun.create("cam").add<Camera>();
        EXPECT_EQ(Camera::main(notBegun), nullptr);
        EXPECT_EQ(Camera::main(scene), nullptr);
    }

    Camera& plain = addCamera("plain");
    EXPECT_EQ(Camera::main(scene), &plain);
    SceneObject& copy = scene.instantiate(*prototype);
    Camera* copied = copy.get<Camera>();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->isMain());
    // The mark travels with the copy and beats the plain camera, although that one has been live
    // for longer.
    EXPECT_EQ(Camera::main(scene), copied);
}

TEST_F(CameraSceneTest, EachSceneHasItsOwnCamerasAndADestroyedOneLeavesNoneBehind) {
    Camera& mine = addCamera("mine");
    {
        // This scene goes out of scope without a clear(), so its destructor alone has to take its
        // camera out of use.
        Scene other;
        other.begin();
        Camera& theirs = other.create("cam").add<Camera>();
        theirs.setMain(true);
        EXPECT_EQ(Camera::main(other), &theirs);
        EXPECT_EQ(Camera::main(scene), &mine) << "a camera marked main in another scene is not this one's";
        // Each scene lists its own live cameras, so the one just added to the other scene must not
        // appear here.
        EXPECT_EQ(scene.liveCameras().size(), 1u);
    }
    EXPECT_EQ(Camera::main(scene), &mine);
    scene.destroy(mine.object());
    scene.flushDestroyed();
    EXPECT_EQ(Camera::main(scene), nullptr);
}

// --- bad settings keep the previous values ---

TEST(CameraSettings, BadValuesLogAndKeepPrevious) {
    LogCapture log;
    Camera cam;
    cam.setPixelSize(0, 800);
    // Width and height are accepted or refused together: the valid 400 is not stored because −1 is
    // not a valid height.
    cam.setPixelSize(400, -1);
    EXPECT_EQ(cam.pixelWidth(), 540);
    EXPECT_EQ(cam.pixelHeight(), 960);
    cam.setFieldOfView(0.f);
    cam.setFieldOfView(180.f);
    // NaN makes each ordered comparison false, so a check that only looked for values too small or
    // too large would let it through.
    cam.setFieldOfView(std::nanf(""));
    EXPECT_FLOAT_EQ(cam.fieldOfView(), 60.f);
    cam.setOrthographicSize(0.f);
    cam.setOrthographicSize(-3.f);
    EXPECT_FLOAT_EQ(cam.orthographicSize(), 5.f);
    cam.setClipPlanes(0.f, 10.f);
    // Equal near and far planes would leave a depth range of zero, which the projection divides
    // by.
    cam.setClipPlanes(5.f, 5.f);
    EXPECT_FLOAT_EQ(cam.nearClip(), 0.3f);
    EXPECT_FLOAT_EQ(cam.farClip(), 1000.f);
    // One warning for each refused call: 2 for pixel size, 3 for field of view, 2 for orthographic
    // size and 2 for clip planes.
    EXPECT_EQ(log.entries().size(), 9u);
    for (const LogEntry& e : log.entries()) EXPECT_EQ(e.level, LogLevel::Warning);

    // A point in the camera's own plane gives finite numbers, not a division by zero.
    const Vec3 vp = cam.worldToViewport({1, 1, 0});
    EXPECT_TRUE(std::isfinite(vp.x) && std::isfinite(vp.y));
}

// Without a scene object there is no transform to read, so the camera falls back to the origin and
// looks along +z, and its conversions still work.
TEST(CameraSettings, DetachedCameraSitsAtOrigin) {
    Camera cam;
    expectNear(cam.position(), {0, 0, 0});
    expectNear(cam.forward(), {0, 0, 1});
    expectNear(cam.viewportToWorld({0.5f, 0.5f, 4}), {0, 0, 4});
}

}  // namespace
