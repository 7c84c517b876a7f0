// The screen-relative block size and the gradient backdrop.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "levels/VQ_GradQuad.h"
#include "levels/VQ_LevelGenerator.h"
#include "levels/VQ_Utility.h"
#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Scene.h"
#include "session/VQ_SceneManager.h"
#include "support/GameFixture.h"

namespace {

// Restores the camera distance a test changes.
struct CameraDistance {
    // The old value is saved in the initialiser, before the body overwrites the static.
    explicit CameraDistance(float d) : saved(VQ_SceneManager::f_CameraDistance) {
        VQ_SceneManager::f_CameraDistance = d;
    }
    // Runs on every way out of the scope, including an ASSERT that returns early.
    ~CameraDistance() { VQ_SceneManager::f_CameraDistance = saved; }
    float saved;
};

}  // namespace

TEST(ScreenScale, OneBlockIsAFifthOfTheVisibleWidthAtTheCameraDistanceTimesTheMultiplier) {
    struct Case {
        const char* name;
        bool ortho;
        // Half the view height when ortho is true, otherwise the vertical field of view in
        // degrees.
        float sizeOrFov;
        int w, h;
        float distance, multiplier;
        float blockSize;
    };
    // Half of the 60 degree field of view: the view height at distance d is 2 * d * tan30.
    const float tan30 = std::tan(30.f * 3.14159265f / 180.f);
    // For 60 degrees at 7 the height is about 8.083, times 540/960 gives a width of about 4.547,
    // and a fifth of that is about 0.909. At 10 with a multiplier of 0.5 the result is about
    // 0.650.
    const Case cases[] = {
        // A view 5 wide (orthographic, 10 high at an aspect of 1/2).
        {"5 wide, 0.9", true, 5.f, 500, 1000, 7.f, 0.9f, 0.9f},
        {"5 wide, 1", true, 5.f, 500, 1000, 7.f, 1.f, 1.f},
        // Perspective: the width grows with the distance.
        {"60 degrees at 7", false, 60.f, 540, 960, 7.f, 1.f, 2.f * 7.f * tan30 * (540.f / 960.f) / 5.f},
        {"60 degrees at 10, 0.5", false, 60.f, 540, 960, 10.f, 0.5f,
         2.f * 10.f * tan30 * (540.f / 960.f) / 5.f * 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scoped to one pass of the loop, so the static is restored before the next case sets its
        // own distance.
        CameraDistance distance(c.distance);
        bd::SceneObject o("Camera");
        // The position is the same in every case, even where the distance is 10: the size must
        // follow f_CameraDistance and not the camera's place.
        o.setPosition(bd::Vec3(0.f, 1.f, -7.f));
        bd::Camera& cam = o.add<bd::Camera>();
        cam.setProjection(c.ortho ? bd::Projection::Orthographic : bd::Projection::Perspective);
        if (c.ortho)
            cam.setOrthographicSize(c.sizeOrFov);
        else
            cam.setFieldOfView(c.sizeOrFov);
        cam.setPixelSize(c.w, c.h);
        // An impossible size, so a value left by the previous case cannot pass the check.
        VQ_LevelGenerator::f_BlockSize = -1.f;
        const bd::Vec3 scale = VQ_Utility::PSVO_GetScaleBasedOnScreen(&cam, c.multiplier);
        EXPECT_NEAR(VQ_LevelGenerator::f_BlockSize, c.blockSize, 1e-4f);
        EXPECT_NEAR(scale.x, c.blockSize, 1e-4f);
        // The three axes are compared exactly, since the scale has to be uniform.
        EXPECT_EQ(scale.x, scale.y);
        EXPECT_EQ(scale.x, scale.z);
    }
}

TEST(ScreenScale, TheLastCallDecidesTheBlockSize) {
    bd::SceneObject o("Camera");
    bd::Camera& cam = o.add<bd::Camera>();
    cam.setProjection(bd::Projection::Orthographic);
    cam.setOrthographicSize(5.f);
    cam.setPixelSize(500, 1000);
    VQ_Utility::PSVO_GetScaleBasedOnScreen(&cam, 0.9f);
    VQ_Utility::PSVO_GetScaleBasedOnScreen(&cam, 0.4f);
    // The second call starts from the screen width again: 1 * 0.4, not 0.9 * 0.4.
    EXPECT_FLOAT_EQ(VQ_LevelGenerator::f_BlockSize, 0.4f);
}

TEST(GradientBackdrop, VerticesZeroAndTwoGetTheStartColourOneAndThreeTheEnd) {
    bdtest::TempDir temp;
    bd::EngineOptions eo;
    eo.saveFolder = temp.path();
    bd::Engine engine(eo);
    bd::Scene& scene = engine.scene();
    const bd::Color start(0.1f, 0.2f, 0.3f, 1.f), end(0.9f, 0.8f, 0.7f, 0.5f), none(0.f, 0.f, 0.f, 0.f);

    bd::SceneObject& quad = scene.create("Backdrop");
    bd::MeshRenderer& quadRenderer = quad.add<bd::MeshRenderer>(bd::MeshKind::Quad);
    auto& grad = quad.add<VQ_GradQuad>();
    // Set before begin(), because the colours are applied once and later changes have no effect.
    grad.startColor = start;
    grad.endColor = end;

    // Six vertices: the two past the fourth stay transparent black.
    std::vector<bd::Vec3> six(6, bd::Vec3(0.f));
    for (std::size_t i = 0; i < six.size(); ++i)
        six[i] = bd::Vec3(static_cast<float>(i % 2), static_cast<float>(i / 2), 0.f);
    bd::SceneObject& strip = scene.create("Strip");
    bd::MeshRenderer& stripRenderer = strip.add<bd::MeshRenderer>(
        std::make_shared<const bd::Mesh>(six, std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    strip.add<VQ_GradQuad>();  // the default colours, opaque red to opaque blue

    // Uses the same built-in quad kind without VQ_GradQuad, to show that colouring one quad does
    // not reach the others.
    bd::SceneObject& plain = scene.create("Plain Quad");
    bd::MeshRenderer& plainRenderer = plain.add<bd::MeshRenderer>(bd::MeshKind::Quad);

    engine.begin();
    engine.runFrames(1);
    // Vertices alternate by index: 0 and 2 take the start colour, 1 and 3 the end colour.
    EXPECT_EQ(quadRenderer.sharedMesh().colors(), (std::vector<bd::Color>{start, end, start, end}));
    const bd::Color red(1.f, 0.f, 0.f, 1.f), blue(0.f, 0.f, 1.f, 1.f);
    EXPECT_EQ(stripRenderer.sharedMesh().colors(),
              (std::vector<bd::Color>{red, blue, red, blue, none, none}));
    EXPECT_FALSE(plainRenderer.sharedMesh().hasColors()) << "other quads keep their own mesh";

    // Applied once: later colour changes and stretching do not recolour it.
    grad.startColor = end;
    quad.setLocalScale(bd::Vec3(1.f, 300.f, 1.f));
    // Further frames give a repeated update the chance to show; the colours must still be those
    // from the first frame.
    engine.runFrames(2);
    EXPECT_EQ(quadRenderer.sharedMesh().colors(), (std::vector<bd::Color>{start, end, start, end}));
}
