/*
 * Checks the built-in shapes, the rules a Mesh keeps when its data is replaced, and how
 * MeshRenderers share meshes and materials. The winding test projects each triangle through a real
 * camera and compares its direction on the screen with the side its normals say is outside. The
 * data tests count log warnings along with the results. In the renderer tests sharedMesh() gives
 * the shared data for reading, while mesh() gives the renderer's own copy for writing, and
 * addresses are compared to prove when a copy was made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "platform/core/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Scene.h"

using namespace bd;

namespace {

// Signed area of a triangle on the screen through the GL matrices: positive is counter-clockwise,
// the winding GL keeps by default.
float screenArea(const Camera& cam, const Mat4& model, const Vec3& a, const Vec3& b, const Vec3& c) {
    auto ndc = [&](const Vec3& p) {
        const Vec4 clip = cam.viewProjectionMatrix() * model * Vec4(p, 1.f);
        // The triangle has to be in front of the camera: a negative w would mirror its points and
        // make the sign meaningless.
        return Vec2(clip) / clip.w;
    };
    const Vec2 pa = ndc(a), pb = ndc(b), pc = ndc(c);
    // This cross product of two edges is twice the area, which is enough because callers look only
    // at the sign. Corners (0,0), (1,0), (0,1) give 1 · 1 − 0 · 0 = 1, counter-clockwise.
    return (pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y);
}

struct WindingCase {
    const char* name;
    // A plain function pointer, so it takes the factories without arguments directly, and the
    // sphere, which has arguments, through lambdas that capture nothing.
    Mesh (*make)();
    Vec3 cameraPosition;
    Vec3 cameraEuler;
};

void PrintTo(const WindingCase& c, std::ostream* os) {
    *os << c.name << " seen from (" << c.cameraPosition.x << ", " << c.cameraPosition.y << ", "
        << c.cameraPosition.z << ")";
}

class WindingTest : public ::testing::TestWithParam<WindingCase> {};

// A triangle whose outside faces the camera must come out counter-clockwise on the screen, one
// facing away clockwise; otherwise back-face culling would hide the front of every shape.
TEST_P(WindingTest, FrontFacesAreCounterClockwiseOnScreen) {
    const WindingCase c = GetParam();
    // Both objects stand outside any scene; the matrices need only their transforms, not a live
    // camera.
    SceneObject camObject("cam");
    camObject.setPosition(c.cameraPosition);
    camObject.setEulerAngles(c.cameraEuler);
    Camera& cam = camObject.add<Camera>();
    SceneObject shape("shape");
    shape.setPosition({0.2f, -0.1f, 0.f});
    // The shift and turn make the model matrix matter, so a mistake in combining it with the view
    // would show up.
    shape.setEulerAngles({0.f, 20.f, 0.f});
    const Mat4 model = shape.localToWorld();

    const Mesh mesh = c.make();
    const auto& p = mesh.positions();
    const auto& idx = mesh.indices();
    int front = 0, back = 0;
    // Each three indices form one triangle, so t / 3 in the messages is the triangle's number.
    for (std::size_t t = 0; t < idx.size(); t += 3) {
        const Vec3 a = p[idx[t]], b = p[idx[t + 1]], d = p[idx[t + 2]];
        // The face's plane normal, pointed outwards as the mesh's vertex normals say (this sign
        // does not depend on the winding under test).
        const Vec3 outward = mesh.normals()[idx[t]] + mesh.normals()[idx[t + 1]] + mesh.normals()[idx[t + 2]];
        Vec3 n = glm::normalize(glm::cross(b - a, d - a));
        if (glm::dot(n, outward) < 0.f) n = -n;
        const Vec3 centreWorld = Vec3(model * Vec4((a + b + d) / 3.f, 1.f));
        // The upper 3x3 part is enough for a normal because the shape is only moved and turned. A
        // non-uniform scale would need the inverse transpose.
        const Vec3 normalWorld = glm::mat3(model) * n;
        // The cosine of the angle between the outward normal and the direction to the camera:
        // positive when the camera is on the outer side of the face.
        const float facing = glm::dot(normalWorld, glm::normalize(cam.position() - centreWorld));
        // Such a triangle covers almost no area on the screen, so rounding could decide its sign.
        if (std::fabs(facing) < 1e-3f) continue;  // seen edge-on
        const float area = screenArea(cam, model, a, b, d);
        if (facing > 0.f) {
            ++front;
            EXPECT_GT(area, 0.f) << c.name << " triangle " << t / 3 << " faces the camera";
        } else {
            ++back;
            EXPECT_LT(area, 0.f) << c.name << " triangle " << t / 3 << " faces away";
        }
    }
    // Without this a mesh with no triangles, or with all of them skipped, would pass without
    // checking anything.
    EXPECT_GT(front, 0);
    // Both triangles of the flat quad face the same way, so from this camera none faces away; the
    // closed shapes must show both sides.
    if (std::string(c.name) != "quad") {
        EXPECT_GT(back, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WindingTest,
    ::testing::Values(WindingCase{"quad", &Mesh::quad, {0.3f, 0.4f, -7.f}, {0, 0, 0}},
                      WindingCase{"cube", &Mesh::cube, {1.3f, 1.7f, -7.f}, {0, 0, 0}},
                      WindingCase{"cube", &Mesh::cube, {-5.f, -3.f, 4.f}, {-20, 120, 0}},
                      WindingCase{"sphere", [] { return Mesh::sphere(); }, {0.5f, 2.f, -6.f}, {15, 0, 0}},
                      WindingCase{
                          "sphere", [] { return Mesh::sphere(7, 4); }, {-3.f, 1.f, 5.f}, {0, 150, 0}}),
    [](const ::testing::TestParamInfo<WindingCase>& info) {
        // The index keeps names unique, since cube and sphere each appear twice.
        return std::string(info.param.name) + std::to_string(info.index);
    });

TEST(MeshShapes, QuadCornersRunBottomLeftTopLeftBottomRightTopRight) {
    const Mesh q = Mesh::quad();
    ASSERT_EQ(q.vertexCount(), 4u);
    const auto& p = q.positions();
    // Compared exactly, without a tolerance, because 0.5 and 0 are exact in binary floating point.
    EXPECT_EQ(p[0], Vec3(-0.5f, -0.5f, 0.f));
    EXPECT_EQ(p[1], Vec3(-0.5f, 0.5f, 0.f));
    EXPECT_EQ(p[2], Vec3(0.5f, -0.5f, 0.f));
    EXPECT_EQ(p[3], Vec3(0.5f, 0.5f, 0.f));
    EXPECT_EQ(q.triangleCount(), 2u);
    // Vertices 0 and 2 share the bottom edge, 1 and 3 the top: colours on those pairs make a
    // gradient from bottom to top, constant along each edge.
    EXPECT_EQ(p[0].y, p[2].y);
    EXPECT_EQ(p[1].y, p[3].y);
    EXPECT_LT(p[0].y, p[1].y);
}

TEST(MeshShapes, CubeAndSphereAreUnitSizedAndWellFormed) {
    const Mesh cube = Mesh::cube();
    // Six faces with four corners each make 24 rather than 8, so a corner can carry a different
    // normal for each face it touches; two triangles per face make 12.
    EXPECT_EQ(cube.vertexCount(), 24u);
    EXPECT_EQ(cube.triangleCount(), 12u);
    for (const Vec3& v : cube.positions()) {
        EXPECT_FLOAT_EQ(std::fabs(v.x), 0.5f);
        EXPECT_FLOAT_EQ(std::fabs(v.y), 0.5f);
        EXPECT_FLOAT_EQ(std::fabs(v.z), 0.5f);
    }

    const int segments = 10, rings = 6;
    const Mesh sphere = Mesh::sphere(segments, rings);
    // The two caps have one triangle per segment and each ring between them two: 10 · (2 · 6 − 2)
    // = 100, that is 20 in the caps and 80 in the 4 rings between.
    EXPECT_EQ(sphere.triangleCount(), static_cast<std::size_t>(segments * (2 * rings - 2)));
    for (const Vec3& v : sphere.positions()) EXPECT_NEAR(glm::length(v), 0.5f, 1e-5f);
    const auto& p = sphere.positions();
    const auto& idx = sphere.indices();
    for (std::size_t t = 0; t < idx.size(); t += 3) {
        // The cross product's length is twice the area; it falls to zero when two corners
        // coincide, as would happen at a pole if a ring there were built from full quads.
        const float area = glm::length(glm::cross(p[idx[t + 1]] - p[idx[t]], p[idx[t + 2]] - p[idx[t]]));
        EXPECT_GT(area, 1e-6f) << "degenerate triangle " << t / 3;
    }
    for (const Mesh& m : {cube, sphere}) {
        ASSERT_TRUE(m.hasNormals());
        for (const Vec3& n : m.normals()) EXPECT_NEAR(glm::length(n), 1.f, 1e-5f);
        EXPECT_FALSE(m.hasColors());
    }
}

TEST(MeshShapes, BadSphereArgumentsFallBack) {
    LogCapture log;
    const Mesh s = Mesh::sphere(2, 1);
    EXPECT_EQ(s.triangleCount(), Mesh::sphere().triangleCount());
    // Both arguments are too small, yet the call warns once, and the result has as many triangles
    // as the default sphere.
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST(MeshData, SettersKeepTheMeshConsistent) {
    LogCapture log;
    Mesh m = Mesh::quad();
    // Kept for comparison: the revision has to grow when the data changes, so a holder of older
    // data can tell that it is stale.
    const auto r0 = m.revision();

    // The backdrop's colouring: as many colours as vertices.
    std::vector<Color> colors(m.vertexCount(), Color::clear());
    colors[0] = colors[2] = Color::red();
    colors[1] = colors[3] = Color::blue();
    m.setColors(colors);
    EXPECT_EQ(m.colors(), colors);
    EXPECT_GT(m.revision(), r0);
    EXPECT_TRUE(log.entries().empty());

    // Too few colours: padded with transparent black, with a warning.
    m.setColors({Color::green(), Color::green()});
    ASSERT_EQ(m.colors().size(), 4u);
    EXPECT_EQ(m.colors()[1], Color::green());
    EXPECT_EQ(m.colors()[2], Color::clear());
    EXPECT_EQ(log.entries().size(), 1u);

    // Triangles pointing past the vertices are dropped, good ones kept.
    m.setIndices({0, 2, 1, 2, 3, 9, 1, 2});
    // With 4 vertices, index 9 rules out the second triangle, and the trailing 1, 2 do not
    // complete a third. Both losses share a single warning.
    EXPECT_EQ(m.indices(), (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(log.entries().size(), 2u);

    // A different vertex count drops per-vertex data and triangles that no longer fit.
    m.setIndices({0, 2, 1, 2, 3, 1});
    // Going from 4 vertices to 3 removes vertex 3, so triangle {2, 3, 1} goes while {0, 2, 1}
    // stays.
    m.setPositions({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
    EXPECT_FALSE(m.hasColors());
    EXPECT_FALSE(m.hasNormals());
    EXPECT_EQ(m.indices(), (std::vector<std::uint32_t>{0, 2, 1}));

    // One normal for three vertices is refused outright, unlike a short list of colours, which is
    // padded.
    m.setNormals({{0, 0, -1}});
    EXPECT_FALSE(m.hasNormals());
    // Replacing the positions and the refused normals account for the two warnings since the last
    // count.
    EXPECT_EQ(log.entries().size(), 4u);
    for (const LogEntry& e : log.entries()) EXPECT_EQ(e.level, LogLevel::Warning);
}

// --- renderers and materials ---

class RendererTest : public ::testing::Test {
  protected:
    void TearDown() override { scene.clear(); }
    // Never begun in these tests: sharing meshes and materials does not depend on a running scene.
    Scene scene;
};

TEST_F(RendererTest, OwnMeshIsCopiedOnFirstChange) {
    MeshRenderer& a = scene.create("a").add<MeshRenderer>(MeshKind::Quad);
    MeshRenderer& b = scene.create("b").add<MeshRenderer>(MeshKind::Quad);
    // Addresses are compared, not contents: both renderers point at the one built-in quad, so a
    // write to it would change each of them.
    EXPECT_EQ(&a.sharedMesh(), &b.sharedMesh());
    EXPECT_EQ(&a.sharedMesh(), Mesh::builtin(MeshKind::Quad).get());

    std::vector<Color> colors(4, Color::red());
    // Asking for mesh() is what makes the private copy and turns the kind to Custom; the colours
    // then go to that copy only.
    a.mesh().setColors(colors);
    EXPECT_EQ(a.kind(), MeshKind::Custom);
    EXPECT_EQ(a.sharedMesh().colors(), colors);
    EXPECT_FALSE(b.sharedMesh().hasColors());
    EXPECT_FALSE(Mesh::builtin(MeshKind::Quad)->hasColors());
    // Later changes go to the same own copy.
    Mesh* own = &a.mesh();
    EXPECT_EQ(own, &a.mesh());
    EXPECT_EQ(&a.sharedMesh(), own);
}

TEST_F(RendererTest, InstanceSharesTemplateMeshUntilItChangesIt) {
    auto prototype = Scene::makeTemplate("Backdrop");
    MeshRenderer& original = prototype->add<MeshRenderer>(MeshKind::Quad);
    // The template already has a copy of its own here, so the instance below shares that one and
    // not the built-in quad.
    original.mesh().setColors(std::vector<Color>(4, Color::white()));

    SceneObject& copy = scene.instantiate(*prototype);
    MeshRenderer* r = copy.get<MeshRenderer>();
    ASSERT_NE(r, nullptr);
    // Instantiating copies the reference, not the vertices, so unchanged instances cost no extra
    // mesh data.
    EXPECT_EQ(&r->sharedMesh(), &original.sharedMesh());
    r->mesh().setColors(std::vector<Color>(4, Color::black()));
    EXPECT_EQ(original.sharedMesh().colors()[0], Color::white());
    EXPECT_EQ(r->sharedMesh().colors()[0], Color::black());
}

TEST_F(RendererTest, MaterialIsSharedByRenderersAndCopies) {
    auto ballMaterial = Material::create("Ball", Color::white());
    MeshRenderer& a = scene.create("ball").add<MeshRenderer>(MeshKind::Sphere, ballMaterial);
    auto prototype = Scene::makeTemplate("Ghost");
    prototype->add<MeshRenderer>(MeshKind::Sphere, ballMaterial);
    MeshRenderer* b = scene.instantiate(*prototype).get<MeshRenderer>();
    ASSERT_NE(b, nullptr);

    // The colour is changed after both renderers exist, so seeing it in each proves that they hold
    // the same material and not a copy of its values.
    ballMaterial->setColor({1.f, 0.5f, 0.f, 1.f});
    EXPECT_EQ(a.material()->color(), Color(1.f, 0.5f, 0.f, 1.f));
    EXPECT_EQ(b->material()->color(), Color(1.f, 0.5f, 0.f, 1.f));
    EXPECT_EQ(a.material(), b->material());

    // A clone is a separate material.
    auto red = ballMaterial->clone("Red");
    red->setColor(Color::red());
    red->setPattern(MaterialPattern::Stripes);
    EXPECT_EQ(red->name(), "Red");
    EXPECT_EQ(ballMaterial->color(), Color(1.f, 0.5f, 0.f, 1.f));
    EXPECT_EQ(ballMaterial->pattern(), MaterialPattern::None);
    // Replaces the material of this renderer only; the other one keeps the shared material and its
    // colour.
    b->setMaterial(red);
    EXPECT_EQ(a.material()->color(), Color(1.f, 0.5f, 0.f, 1.f));
}

TEST_F(RendererTest, CustomMeshAndVisibility) {
    // The mesh is shared as const, so the renderer has to copy it before it can change anything.
    auto mesh = std::make_shared<const Mesh>(Mesh({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 2, 1}));
    MeshRenderer& r = scene.create("tri").add<MeshRenderer>(mesh);
    EXPECT_EQ(r.kind(), MeshKind::Custom);
    EXPECT_EQ(&r.sharedMesh(), mesh.get());
    // Changing through the renderer never writes into a mesh handed in from outside.
    r.mesh().setColors(std::vector<Color>(3, Color::red()));
    EXPECT_FALSE(mesh->hasColors());

    EXPECT_TRUE(r.visible());
    r.setVisible(false);
    EXPECT_FALSE(r.visible());
    // Choosing a built-in kind replaces the renderer's coloured triangle: 24 is the vertex count
    // of the cube.
    r.setKind(MeshKind::Cube);
    EXPECT_EQ(r.sharedMesh().vertexCount(), 24u);

    MeshRenderer& none = scene.create("none").add<MeshRenderer>(MeshKind::Custom);
    // A Custom renderer given no mesh still returns a valid reference, to an empty mesh, so
    // readers can loop over it without a special case.
    EXPECT_EQ(none.sharedMesh().vertexCount(), 0u);
}

}  // namespace
