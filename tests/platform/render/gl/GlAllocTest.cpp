// Steady-state frames of the GL renderer allocate nothing: a tower of ~480 blocks in three
// materials, the ball, a vertex-coloured backdrop, a playing trail, bursts and hit reactions that
// come and go, and a UI of labels (with changing text), images, fills and a slider. After the
// renderer's warm-up not even the first frames do, whatever shows up in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GlTestContext.h"
#include "bench/CountingAllocator.h"
#include "platform/render/AnimationController.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleEffect.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiRect.h"

using namespace bd;
using namespace bd::gltest;

namespace {

class GlAllocTest : public GlFixture {};

TEST_F(GlAllocTest, SteadyStateFramesAllocateNothing) {
    const std::shared_ptr<Material> mats[] = {
        Material::create("Flat", Color(0.25f, 0.55f, 0.95f)),
        Material::create("Red", Color(0.92f, 0.16f, 0.22f)),
        Material::create("Hole", Color(1.f, 1.f, 1.f, 0.2f), MaterialLook::Unlit)};
    mats[1]->setPattern(MaterialPattern::Stripes);
    std::vector<AnimationController*> blocks;
    // 60 bars of 8 blocks give 480 bodies, with the bars going down from y = 4 in steps of 1.2 to
    // y = -66.8.
    for (int bar = 0; bar < 60; ++bar) {
        SceneObject& parent = scene.create("Bar");
        parent.setPosition({0.f, 4.f - 1.2f * static_cast<float>(bar), 0.f});
        for (int i = 0; i < 8; ++i) {
            SceneObject& block = scene.create("Block", &parent);
            block.setLocalPosition({static_cast<float>(i) - 3.5f, 0.f, 0.f});
            blocks.push_back(&block.add<AnimationController>());
            SceneObject& body = scene.create("Body", &block);
            body.setLocalScale({0.94f, 0.32f, 0.9f});
            // Neighbours differ in material, and each material ends up on 160 bodies.
            body.add<MeshRenderer>(MeshKind::Cube, mats[(bar + i) % 3]);
            // These 480 effects are never played here; they are idle components that the scene
            // carries through every frame.
            scene.create("Sparkle", &block).add<ParticleEffect>("sparkle", 0.35f, false);
        }
    }
    SceneObject& backdrop = scene.create("Backdrop");
    backdrop.setPosition({0.f, 0.f, 3.f});
    backdrop.setLocalScale({12.f, 200.f, 1.f});
    backdrop
        .add<MeshRenderer>(MeshKind::Quad,
                           Material::create("Back", Color::white(), MaterialLook::VertexColor))
        .mesh()
        .setColors({Color::red(), Color::blue(), Color::red(), Color::blue()});
    SceneObject& ball = scene.create("Ball");
    auto& ballAnim = ball.add<AnimationController>();
    ballAnim.addBool("dead");
    scene.create("Visual", &ball)
        .add<MeshRenderer>(MeshKind::Sphere, Material::create("Ball", Color(1.f, 0.86f, 0.2f)));
    auto& trail = scene.create("Trail", &ball).add<ParticleEffect>("trail", 1.f, true);
    auto& burst = scene.create("Hit", &ball).add<ParticleEffect>("breakBurst", 0.4f, false);
    // Never stopped, so the trail is still playing in all the counted frames.
    trail.play();

    SceneObject& root = scene.create("Canvas");
    root.add<Canvas>().setScreenSize({static_cast<float>(kWidth), static_cast<float>(kHeight)});
    root.add<UiRect>().stretchToParent();
    SceneObject& panel = scene.create("Panel", &root);
    panel.add<UiRect>().stretchToParent();
    panel.add<PanelGroup>().alpha = 0.9f;
    SceneObject& scoreObject = scene.create("Score", &panel);
    scoreObject.add<UiRect>().sizeDelta = {700.f, 150.f};
    Label& score = scoreObject.add<Label>();
    score.fontSize = 120.f;
    SceneObject& percObject = scene.create("Percent", &panel);
    percObject.add<UiRect>().sizeDelta = {400.f, 70.f};
    Label& perc = percObject.add<Label>();
    perc.fontSize = 52.f;
    SceneObject& fillObject = scene.create("Fill", &panel);
    fillObject.add<UiRect>().sizeDelta = {640.f, 34.f};
    Image& fill = fillObject.add<Image>();
    fill.sprite = "bar";
    fill.fillMethod = FillMethod::Horizontal;
    SceneObject& ringObject = scene.create("Ring", &panel);
    ringObject.add<UiRect>().sizeDelta = {380.f, 380.f};
    Image& ring = ringObject.add<Image>();
    ring.sprite = "ring";
    // With the horizontal bar above, this covers two different fill methods, and both amounts
    // change every frame.
    ring.fillMethod = FillMethod::Radial360;
    SceneObject& sliderObject = scene.create("Slider", &panel);
    sliderObject.add<UiRect>().sizeDelta = {760.f, 60.f};
    Slider& slider = sliderObject.add<Slider>();

    Camera& cam = makeCamera();
    cam.object().setPosition({0.f, 0.f, -7.f});
    // The texts are made before counting (strings of the game, not of the renderer).
    std::vector<std::string> scores, percents;
    // One text per frame: the loop below indexes these by frame number, so running more frames
    // needs more texts here too.
    for (int i = 0; i < 200; ++i) {
        scores.push_back("<color=#208020>" + std::to_string(i * 15) + "</color>");
        percents.push_back(std::to_string(i % 101) + "%");
    }

    long long allocations = 0;
    long long firstFrame = 0;
    for (int frame = 0; frame < 200; ++frame) {
        score.text = scores[static_cast<std::size_t>(frame)];
        perc.text = percents[static_cast<std::size_t>(frame)];
        // The bar repeats after 100 frames, the ring after 50 and the slider after 10, so each has
        // gone through all its values once before counting starts.
        fill.setFillAmount(static_cast<float>(frame % 100) / 100.f);
        ring.setFillAmount(1.f - static_cast<float>(frame % 50) / 50.f);
        slider.setValueWithoutNotify(static_cast<float>(frame % 10) / 10.f);
        ball.setPosition({0.f, 3.f - 0.02f * static_cast<float>(frame), 0.f});
        // Every tenth frame picks another block: frame 10 gives 70 and frame 190 gives 1330 % 480
        // = 370, so the 20 triggers land on 20 different blocks.
        if (frame % 10 == 0) blocks[static_cast<std::size_t>(frame * 7) % blocks.size()]->setTrigger("init");
        if (frame % 30 == 0) burst.play();
        // No engine steps the scene in this loop, so the burst is advanced by hand. Its 0.4 s last
        // about 24 frames, so it ends before the next play 30 frames later and keeps starting and
        // stopping while frames are counted.
        burst.advance(1.f / 60.f);
        // Flips every 40 frames. The counted half sees both changes: to true at frame 120 and back
        // to false at frame 160.
        ballAnim.setBool("dead", (frame / 40) % 2 == 1);
        // The first frames warm the buffers up (and every digit gets rasterised).
        const long long before = bench::allocations();
        renderer.render(scene, &cam, kWidth, kHeight, 1.f / 60.f, frame / 60.0);
        // Only the render call lies between the two readings, so whatever the text assignments and
        // the animation setters above allocate is left out.
        const long long made = bench::allocations() - before;
        if (frame == 0) firstFrame = made;
        // Frame 100 is also the first to show "100%", one character longer than any percentage in
        // the warm-up, and even that must not allocate.
        if (frame >= 100) allocations += made;
    }
    EXPECT_GT(firstFrame, 0);  // the count works: the first frame uploads meshes and makes atlases
    EXPECT_EQ(allocations, 0);
    // 480 bodies, the backdrop and the ball. Blocks outside the view count as culled, so the sum
    // holds wherever the camera stands. The statistics are those of the last frame.
    EXPECT_EQ(renderer.stats().meshInstances + renderer.stats().meshCulled, 482);
    // One batch for each pair of mesh and material: cubes in three materials, the backdrop quad
    // and the ball's sphere.
    EXPECT_LE(renderer.stats().meshBatches, 5);
    // Makes sure that the zero above was measured with particles really being drawn.
    EXPECT_GT(renderer.stats().particles, 0);
}

// Things that come into view only later, each drawn its own way: a see-through quad and a
// vertex-coloured custom mesh that are switched on, a burst, a label hidden at first and one
// written only later, a panel faded in, a large rounded panel and a radial fill. With warmUp()
// before the first frame (as the window does) no frame allocates: no shader variant, glyph,
// atlas or mesh upload is left to a frame; a renderer that skips it allocates in its first
// frames. Both draw the same pictures.
TEST_F(GlAllocTest, AfterTheWarmUpEvenTheFirstFramesAllocateNothing) {
    auto lit = Material::create("Lit", Color(0.25f, 0.55f, 0.95f));
    auto red = Material::create("Red", Color(0.92f, 0.16f, 0.22f));
    red->setPattern(MaterialPattern::Dots);
    for (int i = 0; i < 6; ++i) {
        SceneObject& block = scene.create("Block");
        block.setPosition({static_cast<float>(i) - 2.5f, 1.f, 0.f});
        block.setLocalScale({0.9f, 0.3f, 0.9f});
        block.add<MeshRenderer>(MeshKind::Cube, i % 2 ? red : lit);
    }
    SceneObject& glass = scene.create("Glass");
    glass.setPosition({0.f, -1.f, -1.f});
    glass.setLocalScale({3.f, 1.f, 1.f});
    glass.add<MeshRenderer>(MeshKind::Quad,
                            Material::create("Glass", Color(1.f, 1.f, 1.f, 0.3f), MaterialLook::Unlit));
    glass.setActive(false);
    SceneObject& band = scene.create("Band");
    band.setPosition({0.f, -2.5f, 1.f});
    band.setLocalScale({6.f, 1.f, 1.f});
    band.add<MeshRenderer>(MeshKind::Quad,
                           Material::create("Band", Color::white(), MaterialLook::VertexColor))
        .mesh()
        .setColors({Color::red(), Color::blue(), Color::red(), Color::blue()});
    band.setActive(false);
    auto& burst = scene.create("Burst").add<ParticleEffect>("breakBurst", 0.5f, false);

    SceneObject& root = scene.create("Canvas");
    root.add<Canvas>().setScreenSize({static_cast<float>(kWidth), static_cast<float>(kHeight)});
    root.add<UiRect>().stretchToParent();
    auto textAt = [&](SceneObject& parent, Vec2 pos, float size) -> Label& {
        SceneObject& o = scene.create("Text", &parent);
        UiRect& r = o.add<UiRect>();
        r.anchoredPosition = pos;
        r.sizeDelta = {900.f, 1.5f * size};
        Label& l = o.add<Label>();
        l.fontSize = size;
        l.color = Color::white();
        return l;
    };
    Label& score = textAt(root, {0.f, 700.f}, 120.f);
    score.text = "0";
    Label& floating = textAt(root, {0.f, 400.f}, 56.f);  // empty until the first points
    SceneObject& shade = scene.create("Shade", &root);
    shade.add<UiRect>().sizeDelta = {940.f, 1100.f};
    shade.add<Image>().sprite = "rounded";
    PanelGroup& shown = shade.add<PanelGroup>();
    Label& title = textAt(shade, {0.f, 300.f}, 96.f);
    title.text = "<b>Level passed!</b>";
    SceneObject& ringObject = scene.create("Ring", &shade);
    ringObject.add<UiRect>().sizeDelta = {380.f, 380.f};
    Image& ring = ringObject.add<Image>();
    ring.sprite = "ring";
    ring.fillMethod = FillMethod::Radial360;
    // A see-through dim over everything, as the pause and failure screens lay over play.
    SceneObject& dim = scene.create("Dim", &root);
    dim.add<UiRect>().stretchToParent();
    dim.add<Image>().color = Color(0.f, 0.f, 0.f, 0.5f);
    dim.setActive(false);
    Camera& cam = makeCamera();

    const std::vector<std::string> points = {"+5", "+10", "+25", "+40"};
    auto frameState = [&](int frame) {
        floating.text = frame < 10 ? std::string() : points[static_cast<std::size_t>(frame) % points.size()];
        shown.alpha = frame < 20 ? 0.f : 1.f;
        ring.setFillAmount(static_cast<float>(frame % 30) / 30.f);
        glass.setActive(frame >= 15);
        band.setActive(frame >= 25);
        dim.setActive(frame >= 30);
        if (frame == 5) burst.play();
        burst.advance(1.f / 60.f);
    };
    // The texts are made before counting (strings of the game, not of the renderer).
    std::vector<std::string> scoreTexts;
    for (int frame = 0; frame < 40; ++frame) scoreTexts.push_back(std::to_string(frame * 35));
    struct Counts {
        long long allocations = 0;
        int uploads = 0, particles = 0;
    };
    auto runFrames = [&](GlRenderer& r, std::vector<FramePixels>& pictures) {
        Counts c;
        for (int frame = 0; frame < 40; ++frame) {
            frameState(frame);
            score.text = scoreTexts[static_cast<std::size_t>(frame)];
            const long long before = bench::allocations();
            r.render(scene, &cam, kWidth, kHeight, 1.f / 60.f, frame / 60.0);
            c.allocations += bench::allocations() - before;
            c.uploads += r.stats().textureUploads;
            c.particles = std::max(c.particles, r.stats().particles);
            if (frame % 10 == 9) {
                FramePixels px;
                readFbo(px);
                pictures.push_back(px);
            }
        }
        return c;
    };

    std::vector<FramePixels> warmPictures, coldPictures;
    renderer.warmUp(scene, kWidth, kHeight);
    const Counts warm = runFrames(renderer, warmPictures);
    EXPECT_EQ(warm.allocations, 0);
    EXPECT_EQ(warm.uploads, 0);  // every glyph was in its atlas already
    EXPECT_GT(warm.particles, 0);

    burst.stop();
    GlRenderer cold;
    ASSERT_TRUE(cold.init());
    cold.setClearColor(Color(0.f, 0.f, 0.f, 1.f));
    const Counts coldCounts = runFrames(cold, coldPictures);
    cold.shutdown();
    EXPECT_GT(coldCounts.allocations, 0);
    EXPECT_GT(coldCounts.uploads, 0);
    ASSERT_EQ(warmPictures.size(), coldPictures.size());
    for (std::size_t i = 0; i < warmPictures.size(); ++i)
        EXPECT_TRUE(warmPictures[i].rgba == coldPictures[i].rgba) << "picture " << i << " differs";
}

}  // namespace
