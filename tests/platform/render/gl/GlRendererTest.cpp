// The 3D part of the GL renderer, checked on real pixels: orientation, vertex colours, lighting,
// instancing (draw calls), visibility, material patterns, draw-time reactions and particles.
#include <gtest/gtest.h>

#include <set>

#include "GlTestContext.h"
#include "platform/core/Log.h"
#include "platform/render/AnimationController.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleEffect.h"

using namespace bd;
using namespace bd::gltest;

namespace {

class GlRendererTest : public GlFixture {
  protected:
    SceneObject& cube(const std::shared_ptr<Material>& mat, Vec3 pos, Vec3 scale = Vec3(1.f)) {
        SceneObject& o = scene.create("Cube");
        o.setPosition(pos);
        o.setLocalScale(scale);
        o.add<MeshRenderer>(MeshKind::Cube, mat);
        return o;
    }
    // A quad at z = 5 that just fills the view (15 units from the camera the view is 17.3 units
    // high), with red on its bottom vertices and blue on its top ones.
    SceneObject& backdrop() {
        SceneObject& o = scene.create("Backdrop");
        o.setPosition({0.f, 0.f, 5.f});
        o.setLocalScale({12.f, 17.5f, 1.f});
        auto& r = o.add<MeshRenderer>(MeshKind::Quad,
                                      Material::create("Back", Color::white(), MaterialLook::VertexColor));
        r.mesh().setColors({Color::red(), Color::blue(), Color::red(), Color::blue()});
        return o;
    }
};

TEST_F(GlRendererTest, BackdropGradientIsRedAtTheBottomAndBlueAtTheTop) {
    backdrop();
    const Camera& cam = makeCamera();
    const FramePixels px = draw(&cam);
    const auto bottom = px.at(kWidth / 2, kHeight - 4);
    const auto top = px.at(kWidth / 2, 3);
    EXPECT_GT(bottom.r, 200);
    EXPECT_LT(bottom.b, 60);
    EXPECT_GT(top.b, 200);
    EXPECT_LT(top.r, 60);
    // Halfway up the colours blend.
    const auto middle = px.at(kWidth / 2, kHeight / 2);
    EXPECT_GT(middle.r, 80);
    EXPECT_GT(middle.b, 80);
    EXPECT_EQ(renderer.stats().drawCalls, 1);
}

// Backdrops drawn first without the depth test make the picture the depth-tested draw makes, bit
// for bit: what is in front shows over them (opaque and see-through), what is behind stays hidden,
// and of two backdrops the nearer covers the farther where they overlap; a tinted one too.
TEST_F(GlRendererTest, BackdropsDrawnFirstMakeThePictureTheDepthTestMakes) {
    SceneObject& wall = backdrop();
    SceneObject& far = scene.create("Far");
    far.setPosition({0.f, -4.f, 5.5f});
    far.setLocalScale({14.f, 10.f, 1.f});
    far.add<MeshRenderer>(MeshKind::Quad, Material::create("Far", Color::green(), MaterialLook::Unlit));
    SceneObject& tinted = scene.create("Tinted");
    tinted.setPosition({-3.f, 3.f, 4.5f});
    tinted.setLocalScale({3.f, 3.f, 1.f});
    tinted
        .add<MeshRenderer>(MeshKind::Quad,
                           Material::create("Tint", Color(1.f, 0.5f, 0.5f), MaterialLook::VertexColor))
        .mesh()
        .setColors({Color::white(), Color::blue(), Color::white(), Color::blue()});
    cube(Material::create("Lit", Color(0.25f, 0.55f, 0.95f)), {1.f, 0.f, 0.f}, Vec3(2.f));
    cube(Material::create("Behind", Color::red(), MaterialLook::Unlit), {3.f, 3.f, 8.f}, Vec3(3.f));
    cube(Material::create("Glass", Color(1.f, 1.f, 0.f, 0.4f), MaterialLook::Unlit), {-2.f, -2.f, -1.f},
         Vec3(2.f));
    const Camera& cam = makeCamera();
    const FramePixels tested = draw(&cam);
    for (SceneObject* o : {&wall, &far, &tinted}) o->get<MeshRenderer>()->setBackdrop(true);
    const FramePixels first = draw(&cam);
    EXPECT_TRUE(first.rgba == tested.rgba);
    const auto behind = first.at(kWidth / 2 + kWidth / 5, kHeight / 2 - kHeight / 5);
    EXPECT_LT(behind.r, 100) << "the red cube behind the backdrop stays hidden";
}

TEST_F(GlRendererTest, WorldPlusXIsOnTheRightOfThePicture) {
    cube(Material::create("Green", Color::green(), MaterialLook::Unlit), {2.f, 0.f, 0.f});
    const Camera& cam = makeCamera();
    const FramePixels px = draw(&cam);
    auto green = [](const FramePixels::Rgba& p) { return p.g > 200 && p.r < 50; };
    EXPECT_GT(count(px, kWidth / 2, 0, kWidth, kHeight, green), 500);
    EXPECT_EQ(count(px, 0, 0, kWidth / 2, kHeight, green), 0);
    // And world +y is up: a cube above the centre shows in the upper half.
    scene.clear();
    cube(Material::create("Green", Color::green(), MaterialLook::Unlit), {0.f, 3.f, 0.f});
    const Camera& cam2 = makeCamera();
    const FramePixels up = draw(&cam2);
    EXPECT_GT(count(up, 0, 0, kWidth, kHeight / 2, green), 500);
    EXPECT_EQ(count(up, 0, kHeight / 2, kWidth, kHeight, green), 0);
}

TEST_F(GlRendererTest, LitCubeChangesTheCentreAndShadesItsFacesApart) {
    const Camera& cam = makeCamera();
    const FramePixels empty = draw(&cam);
    SceneObject& c =
        cube(Material::create("Red", Color::red(), MaterialLook::Lit), {0.f, 0.f, 0.f}, Vec3(2.f));
    c.setLocalEulerAngles({30.f, 45.f, 0.f});
    const FramePixels lit = draw(&cam);
    const auto centre = lit.at(kWidth / 2, kHeight / 2);
    EXPECT_NE(empty.at(kWidth / 2, kHeight / 2).r, centre.r);
    EXPECT_GT(centre.r, 60);
    EXPECT_LT(centre.g, 60);
    // Three faces in view under one light: several distinct brightnesses in the cube's area.
    std::set<int> shades;
    for (int y = kHeight / 2 - 40; y < kHeight / 2 + 40; y += 4)
        for (int x = kWidth / 2 - 40; x < kWidth / 2 + 40; x += 4)
            if (lit.at(x, y).r > 30) shades.insert(lit.at(x, y).r / 8);
    EXPECT_GE(shades.size(), 3u);

    // The same cube unlit is one flat colour.
    c.get<MeshRenderer>()->material()->setLook(MaterialLook::Unlit);
    const FramePixels flat = draw(&cam);
    std::set<int> flatShades;
    for (int y = kHeight / 2 - 20; y < kHeight / 2 + 20; y += 4)
        for (int x = kWidth / 2 - 20; x < kWidth / 2 + 20; x += 4) flatShades.insert(flat.at(x, y).r);
    EXPECT_EQ(flatShades.size(), 1u);
}

TEST_F(GlRendererTest, CubesSharingAMaterialCostOneDrawCall) {
    auto blue = Material::create("Blue", Color::blue());
    for (int i = 0; i < 500; ++i)
        cube(blue, {static_cast<float>(i % 25) * 0.3f - 3.6f, static_cast<float>(i / 25) * 0.3f - 3.f, 0.f},
             Vec3(0.25f));
    const Camera& cam = makeCamera();
    draw(&cam);
    // (Those outside the view are left out, not drawn.)
    EXPECT_EQ(renderer.stats().meshInstances + renderer.stats().meshCulled, 500);
    EXPECT_EQ(renderer.stats().meshBatches, 1);
    EXPECT_EQ(renderer.stats().drawCalls, 1);

    // A second material and a sphere add one group each, however many use them.
    auto red = Material::create("Red", Color::red());
    for (int i = 0; i < 40; ++i) cube(red, {0.f, 3.f, static_cast<float>(i) * 0.01f}, Vec3(0.2f));
    SceneObject& ball = scene.create("Ball");
    ball.add<MeshRenderer>(MeshKind::Sphere, red);
    draw(&cam);
    EXPECT_EQ(renderer.stats().meshInstances + renderer.stats().meshCulled, 541);
    EXPECT_EQ(renderer.stats().meshBatches, 3);
    EXPECT_EQ(renderer.stats().drawCalls, 3);
}

TEST_F(GlRendererTest, RenderersWhollyOutOfViewAreLeftOutAndOnesReachingIntoItAreDrawn) {
    const Camera& cam = makeCamera();
    // Where the right edge of the picture is in the plane z = 0 (the screen x of a point there is
    // linear in its world x).
    const float x0 = cam.worldToScreen({0.f, 0.f, 0.f}).x, x1 = cam.worldToScreen({1.f, 0.f, 0.f}).x;
    const float edge = (static_cast<float>(kWidth) - x0) / (x1 - x0);
    auto green = Material::create("Green", Color::green(), MaterialLook::Unlit);
    cube(green, {0.f, 0.f, 0.f});
    cube(green, {-edge - 3.f, 0.f, 0.f});  // left of the view
    cube(green, {0.f, 0.f, -20.f});        // behind the camera
    // Its centre is outside the view, but a scaled cube reaches 0.5 units into it.
    cube(green, {edge + 1.5f, 2.f, 0.f}, Vec3(4.f));
    const FramePixels px = draw(&cam);
    EXPECT_EQ(renderer.stats().meshInstances, 2);
    EXPECT_EQ(renderer.stats().meshCulled, 2);
    auto isGreen = [](const FramePixels::Rgba& p) { return p.g > 200 && p.r < 50; };
    EXPECT_GT(count(px, kWidth - 6, 0, kWidth, kHeight, isGreen), 30)
        << "the big cube shows at the right edge";
    EXPECT_GT(count(px, kWidth / 2 - 5, kHeight / 2 - 5, kWidth / 2 + 5, kHeight / 2 + 5, isGreen), 90);
}

TEST_F(GlRendererTest, HiddenDisabledAndInactiveRenderersAreNotDrawn) {
    auto mat = Material::create("M", Color::white(), MaterialLook::Unlit);
    cube(mat, {0.f, 0.f, 0.f});
    cube(mat, {1.f, 0.f, 0.f}).get<MeshRenderer>()->setVisible(false);
    cube(mat, {2.f, 0.f, 0.f}).get<MeshRenderer>()->setEnabled(false);
    cube(mat, {-1.f, 0.f, 0.f}).setActive(false);
    SceneObject& parent = scene.create("Off Parent");
    parent.setActive(false);
    scene.create("Child", &parent).add<MeshRenderer>(MeshKind::Cube, mat);
    const Camera& cam = makeCamera();
    draw(&cam);
    EXPECT_EQ(renderer.stats().meshInstances, 1);
}

// Pixel brightness classes across a big face seen straight on: one for a plain material, two
// (the colour and its darker pattern) for stripes and dots.
struct PatternCase {
    MaterialPattern pattern;
    bool patterned;
};
class PatternTest : public GlRendererTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternTest, PatternDarkensPartOfTheSurface) {
    auto mat = Material::create("Red", Color::red(), MaterialLook::Unlit);
    mat->setPattern(GetParam().pattern);
    cube(mat, {0.f, 0.f, 0.f}, Vec3(4.f));
    const Camera& cam = makeCamera();
    const FramePixels px = draw(&cam);
    int bright = 0, dark = 0;
    for (int y = kHeight / 2 - 80; y < kHeight / 2 + 80; ++y)
        for (int x = kWidth / 2 - 80; x < kWidth / 2 + 80; ++x) {
            const auto p = px.at(x, y);
            if (p.r > 200) ++bright;
            if (p.r > 60 && p.r < 140) ++dark;
        }
    if (GetParam().patterned) {
        EXPECT_GT(dark, 1000);
        EXPECT_GT(bright, 1000);
    } else {
        EXPECT_EQ(dark, 0);
        EXPECT_EQ(bright, 160 * 160);
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, PatternTest,
                         ::testing::Values(PatternCase{MaterialPattern::None, false},
                                           PatternCase{MaterialPattern::Stripes, true},
                                           PatternCase{MaterialPattern::Dots, true}));

TEST_F(GlRendererTest, TransparentMaterialBlendsOverWhatIsBehind) {
    cube(Material::create("Back", Color::blue(), MaterialLook::Unlit), {0.f, 0.f, 2.f}, Vec3(6.f));
    cube(Material::create("Glass", Color(1.f, 0.f, 0.f, 0.5f), MaterialLook::Unlit), {0.f, 0.f, -2.f});
    const Camera& cam = makeCamera();
    const auto p = draw(&cam).at(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(p.r, 128, 6);
    EXPECT_NEAR(p.b, 128, 6);
}

TEST_F(GlRendererTest, InitTriggerPlaysAShortReactionWithoutTouchingTheTransform) {
    SceneObject& block = scene.create("Block");
    auto& anim = block.add<AnimationController>();
    anim.addTrigger("init");
    SceneObject& body = scene.create("Body", &block);
    body.setLocalScale({2.f, 1.f, 1.f});
    body.add<MeshRenderer>(MeshKind::Cube,
                           Material::create("Blue", Color(0.f, 0.f, 0.6f), MaterialLook::Unlit));
    const Camera& cam = makeCamera();
    const FramePixels before = draw(&cam);

    anim.setTrigger("init");
    const FramePixels hit = draw(&cam, 0.05f);
    EXPECT_FALSE(anim.isTriggerSet("init"));  // consumed by drawing
    EXPECT_EQ(renderer.reactions().running(), 1u);
    EXPECT_EQ(body.localScale(), Vec3(2.f, 1.f, 1.f));
    EXPECT_NE(hit.rgba, before.rgba);
    // The flash lightens the body.
    EXPECT_GT(hit.at(kWidth / 2, kHeight / 2).r, before.at(kWidth / 2, kHeight / 2).r + 40);

    for (int i = 0; i < 4; ++i) draw(&cam, 0.05f);
    EXPECT_EQ(renderer.reactions().running(), 0u);
    EXPECT_EQ(draw(&cam).rgba, before.rgba);
}

TEST_F(GlRendererTest, DeadBallIsDrawnDarkerAndFlatterWhileTheBoolHolds) {
    SceneObject& ball = scene.create("Ball");
    auto& anim = ball.add<AnimationController>();
    anim.addBool("dead");
    SceneObject& visual = scene.create("Visual", &ball);
    visual.setLocalScale(Vec3(3.f));
    visual.add<MeshRenderer>(MeshKind::Sphere,
                             Material::create("Yellow", Color(1.f, 0.9f, 0.2f), MaterialLook::Unlit));
    const Camera& cam = makeCamera();
    auto yellowRows = [](const FramePixels& px) {
        int rows = 0;
        for (int y = 0; y < kHeight; ++y)
            if (px.at(kWidth / 2, y).r > 20) ++rows;
        return rows;
    };
    const FramePixels alive = draw(&cam);
    anim.setBool("dead", true);
    const FramePixels dead = draw(&cam);
    EXPECT_LT(dead.at(kWidth / 2, kHeight / 2).r, alive.at(kWidth / 2, kHeight / 2).r / 2 + 5);
    EXPECT_LT(yellowRows(dead), yellowRows(alive) * 0.8);
    EXPECT_EQ(visual.localScale(), Vec3(3.f));
    anim.setBool("dead", false);
    EXPECT_EQ(draw(&cam).rgba, alive.rgba);
}

TEST_F(GlRendererTest, BurstParticlesShowAndFadeOutOverTheirLifetime) {
    SceneObject& o = scene.create("Burst");
    auto& ps = o.add<ParticleEffect>("hitBurst", 0.4f, false);
    ps.look().particlesPerBurst = 20;
    ps.look().lifetime = 0.5f;
    ps.look().size = 0.5f;
    ps.look().color = Color(1.f, 1.f, 0.f, 1.f);
    const Camera& cam = makeCamera();
    const FramePixels none = draw(&cam);
    EXPECT_EQ(renderer.stats().particles, 0);

    ps.play();
    const FramePixels shown = draw(&cam);
    EXPECT_EQ(renderer.stats().particles, 20);
    EXPECT_GT(count(shown, 0, 0, kWidth, kHeight, lit), 50);
    EXPECT_EQ(count(none, 0, 0, kWidth, kHeight, lit), 0);

    // A stopped effect's particles live on and fade; after their lifetime nothing is left.
    ps.stop();
    draw(&cam, 0.2f);
    EXPECT_GT(renderer.stats().particles, 0);
    for (int i = 0; i < 3; ++i) draw(&cam, 0.2f);
    EXPECT_EQ(renderer.stats().particles, 0);
    EXPECT_EQ(renderer.particles().count(), 0u);
}

TEST_F(GlRendererTest, TrailEmitsWhilePlayingAlongThePathAndStops) {
    SceneObject& ball = scene.create("Ball");
    auto& trail = ball.add<ParticleEffect>("trail", 1.f, true);
    trail.look().particlesPerSecond = 60.f;
    trail.look().lifetime = 0.5f;
    const Camera& cam = makeCamera();
    trail.play();
    for (int i = 0; i < 15; ++i) {
        ball.setPosition({0.f, 2.f - 0.2f * static_cast<float>(i), 0.f});
        draw(&cam, 1.f / 60.f);
    }
    // About 60 per second for a quarter of a second, none of them dead yet.
    EXPECT_NEAR(static_cast<int>(renderer.particles().count()), 15, 2);
    // They lie along the path the ball took, not all at its last position.
    float lowest = 1e9f, highest = -1e9f;
    for (const auto& p : renderer.particles().particles()) {
        lowest = std::min(lowest, p.position.y);
        highest = std::max(highest, p.position.y);
    }
    EXPECT_GT(highest - lowest, 2.f);
    trail.stop();
    for (int i = 0; i < 40; ++i) draw(&cam, 1.f / 60.f);
    EXPECT_EQ(renderer.particles().count(), 0u);
}

TEST_F(GlRendererTest, NoCameraDrawsOnlyTheUiAndSaysSo) {
    backdrop();
    LogCapture log;
    const FramePixels px = draw(nullptr);
    EXPECT_EQ(count(px, 0, 0, kWidth, kHeight, lit), 0);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "GlRenderer: no camera, only the UI is drawn"));
}

}  // namespace
