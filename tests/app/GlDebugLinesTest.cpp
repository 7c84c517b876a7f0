// The renderer's debug lines on the offscreen video driver: segments come out in their colour
// where the camera sees them, over meshes in front of them, nothing is drawn for an empty list,
// and refilling and drawing the list every frame allocates nothing once it has grown.
#include <gtest/gtest.h>

#include "bench/CountingAllocator.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/gl/GlDebugLines.h"
#include "platform/render/gl/GlTestContext.h"

using namespace bd;
using namespace bd::gltest;

namespace {

class GlDebugLinesTest : public GlFixture {
  protected:
    static bool red(const FramePixels::Rgba& p) { return p.r > 200 && p.g < 40 && p.b < 40; }
    static bool green(const FramePixels::Rgba& p) { return p.g > 200 && p.r < 40 && p.b < 40; }
    // A world point on the picture: x from the left, y from the top.
    static glm::ivec2 pixel(const Camera& camera, const Vec3& world) {
        const Vec3 s = camera.worldToScreen(world);
        return {static_cast<int>(s.x), kHeight - 1 - static_cast<int>(s.y)};
    }
};

TEST_F(GlDebugLinesTest, SegmentsShowInTheirColourWhereTheCameraSeesThem) {
    Camera& camera = makeCamera();
    GlDebugLines& lines = renderer.debugLines();
    lines.add(Vec3(-2.f, 1.f, 0.f), Vec3(2.f, 1.f, 0.f), Color::red());
    lines.add(Vec3(0.f, -3.f, 0.f), Vec3(0.f, -1.f, 0.f), Color::green());
    ASSERT_EQ(lines.segmentCount(), 2u);
    const FramePixels px = draw(&camera);
    EXPECT_EQ(renderer.stats().drawCalls, 1);

    const glm::ivec2 a = pixel(camera, Vec3(-2.f, 1.f, 0.f)), b = pixel(camera, Vec3(2.f, 1.f, 0.f));
    const int length = b.x - a.x;
    ASSERT_GT(length, 50);
    // One pixel thick, along its whole length, and nowhere else.
    EXPECT_GE(count(px, a.x, a.y - 1, b.x + 1, a.y + 2, red), length - 2);
    EXPECT_EQ(count(px, 0, 0, kWidth, kHeight, red), count(px, a.x - 1, a.y - 1, b.x + 2, a.y + 2, red));
    EXPECT_LE(count(px, 0, 0, kWidth, kHeight, red), length + 4);

    const glm::ivec2 c = pixel(camera, Vec3(0.f, -1.f, 0.f)), d = pixel(camera, Vec3(0.f, -3.f, 0.f));
    const int height = d.y - c.y;
    ASSERT_GT(height, 20);
    EXPECT_GE(count(px, c.x - 1, c.y, c.x + 2, d.y + 1, green), height - 2);
    EXPECT_EQ(count(px, 0, 0, kWidth, kHeight, green), count(px, c.x - 1, c.y - 1, c.x + 2, d.y + 2, green));
}

TEST_F(GlDebugLinesTest, LinesShowThroughAMeshInFrontOfThem) {
    Camera& camera = makeCamera();
    SceneObject& wall = scene.create("Wall");
    wall.setPosition(Vec3(0.f, 1.f, -3.f));  // between the camera and the line
    wall.setLocalScale(Vec3(1.5f, 1.5f, 0.2f));
    wall.add<MeshRenderer>(MeshKind::Cube, Material::create("Wall", Color::white(), MaterialLook::Unlit));
    renderer.debugLines().add(Vec3(-2.f, 1.f, 0.f), Vec3(2.f, 1.f, 0.f), Color::red());
    const FramePixels px = draw(&camera);
    const glm::ivec2 mid = pixel(camera, Vec3(0.f, 1.f, 0.f));
    ASSERT_TRUE(lit(px.at(mid.x, mid.y - 6))) << "the wall covers the line's middle";
    EXPECT_GT(count(px, mid.x - 5, mid.y - 1, mid.x + 6, mid.y + 2, red), 8);
}

TEST_F(GlDebugLinesTest, AnEmptiedListDrawsNothing) {
    Camera& camera = makeCamera();
    GlDebugLines& lines = renderer.debugLines();
    lines.add(Vec3(-2.f, 1.f, 0.f), Vec3(2.f, 1.f, 0.f), Color::red());
    EXPECT_GT(count(draw(&camera), 0, 0, kWidth, kHeight, red), 0);
    EXPECT_GT(count(draw(&camera), 0, 0, kWidth, kHeight, red), 0) << "the list stays until it is changed";
    lines.clear();
    EXPECT_TRUE(lines.empty());
    const FramePixels px = draw(&camera);
    EXPECT_EQ(count(px, 0, 0, kWidth, kHeight, lit), 0);
    EXPECT_EQ(renderer.stats().drawCalls, 0);
}

TEST_F(GlDebugLinesTest, RefillingAndDrawingEveryFrameAllocatesNothingOnceGrown) {
    Camera& camera = makeCamera();
    GlDebugLines& lines = renderer.debugLines();
    long long firstFrame = 0, steady = 0;
    for (int frame = 0; frame < 60; ++frame) {
        const int segments = 1000 + frame % 7;  // past the reserved capacity, so the first frame grows
        const long long before = bench::allocations();
        lines.clear();
        for (int i = 0; i < segments; ++i) {
            const float y = -4.f + 8.f * static_cast<float>(i) / static_cast<float>(segments);
            lines.add(Vec3(-2.f, y, 0.f), Vec3(2.f, y + 0.01f * static_cast<float>(frame), 0.f),
                      Color::red());
        }
        renderer.render(scene, &camera, kWidth, kHeight, 1.f / 60.f, frame / 60.0);
        const long long made = bench::allocations() - before;
        if (frame == 0) firstFrame = made;
        if (frame >= 10) steady += made;
    }
    EXPECT_GT(firstFrame, 0) << "the count works: the list grew in the first frame";
    EXPECT_EQ(steady, 0);
    EXPECT_EQ(renderer.stats().drawCalls, 1);
}

}  // namespace
