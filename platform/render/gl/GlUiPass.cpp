/*
 * Turns canvases into a list of textured quads and draws them in painter's order, without a depth
 * test. addCanvas() walks an object tree and the draw functions break images, sliders, input
 * fields and labels into quads, which addQuad() appends to shared vertices and groups into
 * segments of one shader and atlas. draw() then uploads changed glyph atlases, cuts away what
 * opaque quads hide, and issues a draw call per segment that still has quads. A frame therefore
 * runs beginFrame(), addCanvas() for its canvases, then draw(). The text layout and the run list
 * are shared scratch space, so laid-out text must be drawn before the next layout.
 */
#include "platform/render/gl/GlUiPass.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/core/Log.h"
#include "platform/render/gl/GlyphAtlas.h"
#include "platform/render/gl/RenderStats.h"
#include "platform/render/gl/ShaderSource.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/Slider.h"

namespace bd {

namespace {

// init() builds indices for this many quads, 98304 of them in total.
constexpr std::size_t kMaxQuads = 16384;  // per frame; more are dropped with a warning
// Sideways shift per unit of height over the baseline: a corner 10 units above it moves 2 to the
// right, one 5 units below moves 1 to the left.
constexpr float kItalicSlant = 0.2f;

// Colours of the parts the platform draws itself.
const Color kSliderTrack{0.18f, 0.18f, 0.2f, 0.85f};
const Color kSliderFill{1.f, 0.78f, 0.25f, 1.f};
const Color kSliderHandle{1.f, 1.f, 1.f, 1.f};
const Color kFieldBox{1.f, 1.f, 1.f, 0.95f};
const Color kFieldText{0.08f, 0.08f, 0.1f, 1.f};
const Color kFieldPlaceholder{0.5f, 0.5f, 0.55f, 1.f};

// Vertex attribute locations, named in the shaders' preamble.
enum Attribute : GLuint { kPositionAttrib, kUvAttrib, kColorAttrib, kParamsAttrib, kSizeAttrib };

// Positions arrive already in device coordinates, since addQuad() transforms them on the CPU;
// quads of differently placed objects can thus share one draw call without any uniform changing
// between them.
const char* kVertexShader = R"(
precision highp float;
layout(location = ATTR_POSITION) in vec2 aPosition;
layout(location = ATTR_UV) in vec2 aUv;
layout(location = ATTR_COLOR) in vec4 aColor;
layout(location = ATTR_PARAMS) in vec4 aParams;
layout(location = ATTR_SIZE) in vec2 aSize;
out vec2 vUv;
out vec4 vColor;
flat out vec4 vParams;
out vec2 vSize;
void main() {
    vUv = aUv;
    vColor = aColor;
    vParams = aParams;
    vSize = aSize;
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
)";

// Draws the shapes from signed distances, negative inside, so they stay sharp at any size without
// textures. coverage() turns a distance into about one pixel of soft edge: 0.5 on the outline, 1
// half a pixel inside, 0 half a pixel outside. The radial fill runs clockwise from the top: a
// point straight right of the centre is at turn 0.25, so a fill of 0.25 shows the upper right
// quarter. The rounded corner's factor 0.2 is repeated in addRoundedInPieces() and the two must
// stay equal.
const char* kFragmentShader = R"(
precision highp float;
in vec2 vUv;
in vec4 vColor;
flat in vec4 vParams;
in vec2 vSize;
uniform sampler2D uAtlas;
out vec4 fragColor;

float sdBox(vec2 p, vec2 b) {
    vec2 d = abs(p) - b;
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0);
}
float sdRoundBox(vec2 p, vec2 b, float r) {
    return sdBox(p, b - vec2(r)) - r;
}
float sdSegment(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a, ba = b - a;
    float h = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * h);
}
float sdTriangle(vec2 p, vec2 p0, vec2 p1, vec2 p2) {
    vec2 e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
    vec2 v0 = p - p0, v1 = p - p1, v2 = p - p2;
    vec2 pq0 = v0 - e0 * clamp(dot(v0, e0) / dot(e0, e0), 0.0, 1.0);
    vec2 pq1 = v1 - e1 * clamp(dot(v1, e1) / dot(e1, e1), 0.0, 1.0);
    vec2 pq2 = v2 - e2 * clamp(dot(v2, e2) / dot(e2, e2), 0.0, 1.0);
    float s = sign(e0.x * e2.y - e0.y * e2.x);
    vec2 d = min(min(vec2(dot(pq0, pq0), s * (v0.x * e0.y - v0.y * e0.x)),
                     vec2(dot(pq1, pq1), s * (v1.x * e1.y - v1.y * e1.x))),
                     vec2(dot(pq2, pq2), s * (v2.x * e2.y - v2.y * e2.x)));
    return -sqrt(d.x) * sign(d.y);
}
float coverage(float d) {
    float w = max(fwidth(d), 1e-5);
    return clamp(0.5 - d / w, 0.0, 1.0);
}

float shapeCoverage(int shape) {
    vec2 p = (vUv - 0.5) * vSize;                  // pixels from the centre
    float halfSide = 0.5 * min(vSize.x, vSize.y);
    vec2 q = p / max(halfSide, 1e-4);                  // the centred square as -1..1
    if (shape == SHAPE_ROUNDED) return coverage(sdRoundBox(p, 0.5 * vSize, 0.2 * min(vSize.x, vSize.y)));
    if (shape == SHAPE_CIRCLE) return coverage(length(q) - 1.0);
    if (shape == SHAPE_RING) return coverage(abs(length(q) - 0.8) - 0.18);
    if (shape == SHAPE_PAUSE) return coverage(min(sdBox(q - vec2(0.4, 0.0), vec2(0.16, 0.7)),
                                        sdBox(q + vec2(0.4, 0.0), vec2(0.16, 0.7))));
    if (shape == SHAPE_PLAY) return coverage(sdTriangle(q, vec2(-0.55, -0.7), vec2(-0.55, 0.7), vec2(0.75, 0.0)));
    if (shape == SHAPE_OK) return coverage(min(sdSegment(q, vec2(-0.62, 0.02), vec2(-0.18, -0.45)),
                                        sdSegment(q, vec2(-0.18, -0.45), vec2(0.66, 0.5))) - 0.14);
    if (shape == SHAPE_TRY_AGAIN) {
        // An arc with a gap at the top and an arrowhead at its clockwise end.
        float turn = atan(q.x, q.y);
        float arc = abs(length(q) - 0.62) - 0.13;
        if (turn > -0.6 && turn < 0.25) arc = 1.0;
        vec2 n = vec2(sin(-0.6), cos(-0.6));
        vec2 t = vec2(cos(-0.6), -sin(-0.6));
        vec2 at = 0.62 * n;
        float head = sdTriangle(q, at + 0.3 * n, at + 0.34 * t, at - 0.3 * n);
        return coverage(min(arc, head));
    }
    if (shape == SHAPE_GEAR) {
        float r = length(q);
        float teeth = clamp(cos(atan(q.y, q.x) * 8.0) * 2.5, -1.0, 1.0);
        float d = r - (0.78 + 0.14 * teeth);
        return coverage(max(d, 0.3 - r));
    }
    if (shape == SHAPE_BAR) return coverage(sdRoundBox(p, 0.5 * vSize, 0.5 * min(vSize.x, vSize.y)));
    return 1.0;
}

void main() {
    int shape = int(vParams.x + 0.5);
    float a;
    if (shape == SHAPE_GLYPH) {
        a = texture(uAtlas, vUv).r;
    } else {
        a = shapeCoverage(shape);
        int method = int(vParams.y + 0.5);
        float fill = vParams.z;
        if (method == FILL_HORIZONTAL) {
            a *= clamp((fill - vUv.x) * vSize.x + 0.5, 0.0, 1.0);
        } else if (method == FILL_RADIAL_360) {
            if (fill <= 0.0) {
                a = 0.0;
            } else if (fill < 1.0) {
                vec2 d = vUv - 0.5;
                float turn = atan(d.x, d.y) / 6.28318531;
                if (turn < 0.0) turn += 1.0;
                if (turn > fill) a = 0.0;
            }
        }
    }
    if (a <= 0.0) discard;
    fragColor = vec4(vColor.rgb, vColor.a * a);
}
)";

// The names the shaders use: the attribute locations init() binds, and the values addQuad writes
// into each vertex that the fragment shader tests.
std::string withUiConstants(std::string_view body) {
    using C = ShaderConstant;
    // The numbers are taken from the C++ enums, so reordering an enum cannot put the shaders out
    // of step. A new shape needs a name here and a branch in shapeCoverage(); without the branch
    // it is drawn as a full rectangle.
    return shaderSource(
        {C::of("ATTR_POSITION", kPositionAttrib), C::of("ATTR_UV", kUvAttrib),
         C::of("ATTR_COLOR", kColorAttrib), C::of("ATTR_PARAMS", kParamsAttrib),
         C::of("ATTR_SIZE", kSizeAttrib), C::of("SHAPE_RECT", UiShape::Rect),
         C::of("SHAPE_ROUNDED", UiShape::Rounded), C::of("SHAPE_CIRCLE", UiShape::Circle),
         C::of("SHAPE_RING", UiShape::Ring), C::of("SHAPE_PAUSE", UiShape::Pause),
         C::of("SHAPE_PLAY", UiShape::Play), C::of("SHAPE_OK", UiShape::Ok),
         C::of("SHAPE_TRY_AGAIN", UiShape::TryAgain), C::of("SHAPE_GEAR", UiShape::Gear),
         C::of("SHAPE_BAR", UiShape::Bar), C::of("SHAPE_GLYPH", UiShape::Glyph),
         C::of("FILL_NONE", FillMethod::None), C::of("FILL_HORIZONTAL", FillMethod::Horizontal),
         C::of("FILL_RADIAL_360", FillMethod::Radial360)},
        body);
}

// Plain rectangles: the colour as it is (the shapes' shader gives them coverage 1).
const char* kPlainFragmentShader = R"(
precision highp float;
in vec4 vColor;
out vec4 fragColor;
void main() {
    fragColor = vColor;
}
)";

// Glyphs: the atlas's coverage, as the shapes' shader gives them.
const char* kGlyphFragmentShader = R"(
precision highp float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uAtlas;
out vec4 fragColor;
void main() {
    float a = texture(uAtlas, vUv).r;
    if (a <= 0.0) discard;
    fragColor = vec4(vColor.rgb, vColor.a * a);
}
)";

// Which shader draws a run of quads; kOpaque is kPlain for colours of alpha 1, drawn without
// blending (the same pixels: the colour replaces what is under it either way, alpha included).
constexpr int kShapes = 0, kPlain = 1, kGlyphs = 2, kOpaque = 3;
// Pieces a plain quad may be cut into around the opaque ones drawn after it (more: drawn whole).
constexpr std::size_t kMaxPieces = 16;

// A rounded rectangle is drawn in pieces from this size (pixels, each side) on: below it the
// border would be most of it.
constexpr float kPiecesFromPixels = 96.f;
// Pieces of the plain inside keep this far (pixels) from a straight edge, where the shape's
// antialiasing may give coverage below 1.
constexpr float kPlainMarginPixels = 3.f;

// The third component 1 makes the matrix's translation count. Dropping the result's third
// component is right only for affine matrices, which the frames' matrices are built as.
Vec2 apply(const glm::mat3& m, Vec2 p) {
    return Vec2(m * Vec3(p, 1.f));
}

// Only alpha is scaled: colours here are not premultiplied, and the blend function in draw() does
// that multiplication.
Color faded(const Color& c, float alpha) {
    return {c.r, c.g, c.b, c.a * alpha};
}

template <typename T>
const T* enabledOn(const SceneObject& o) {
    // Gives null both when the component is absent and when it is switched off, so visit() needs
    // one test for the two cases.
    const T* c = o.get<T>();
    return c && c->enabled() ? c : nullptr;
}

}  // namespace

GlUiPass::GlUiPass() {
    // These lists are cleared and refilled, not rebuilt, so their storage is reused from frame to
    // frame. The sizes are starting points and the lists may grow past them.
    vertices_.reserve(4096);
    segments_.reserve(64);
    cutVertices_.reserve(4096);
    cutSegments_.reserve(64);
    occluders_.reserve(64);
    pieces_.reserve(2 * kMaxPieces);
    runs_.reserve(16);
}

GlUiPass::~GlUiPass() = default;

UiShape GlUiPass::shapeOf(std::string_view sprite) {
    struct Entry {
        std::string_view name;
        UiShape shape;
    };
    static constexpr Entry kSprites[] = {
        {"rounded", UiShape::Rounded},   {"circle", UiShape::Circle}, {"ring", UiShape::Ring},
        {"pause", UiShape::Pause},       {"play", UiShape::Play},     {"ok", UiShape::Ok},
        {"tryagain", UiShape::TryAgain}, {"gear", UiShape::Gear},     {"bar", UiShape::Bar},
    };
    // A sprite name that is not in the table falls through to the plain rectangle, without a
    // warning.
    for (const Entry& e : kSprites)
        if (e.name == sprite) return e.shape;
    return UiShape::Rect;
}

std::string GlUiPass::vertexShaderSource() {
    return withUiConstants(kVertexShader);
}

std::string GlUiPass::fragmentShaderSource() {
    return withUiConstants(kFragmentShader);
}

bool GlUiPass::init() {
    // The three programs share one vertex shader and its fixed attribute locations, which is why a
    // single vertex array serves them all.
    if (!program_.build("ui", vertexShaderSource().c_str(), fragmentShaderSource().c_str())) return false;
    const std::string vertex = vertexShaderSource();
    if (!plainProgram_.build("ui-plain", vertex.c_str(), withUiConstants(kPlainFragmentShader).c_str()))
        return false;
    if (!glyphProgram_.build("ui-glyphs", vertex.c_str(), withUiConstants(kGlyphFragmentShader).c_str()))
        return false;
    uGlyphAtlas_ = glyphProgram_.uniform("uAtlas");
    uAtlas_ = program_.uniform("uAtlas");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    constexpr GLsizei stride = sizeof(Vertex);
    // glVertexAttribPointer records the buffer bound at the time, so vbo_ has to be bound before
    // these calls. draw() may later give that buffer new storage without setting the attributes
    // again, because the buffer's name stays the same.
    auto attrib = [](GLuint loc, GLint n, std::size_t offset) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset));
    };
    attrib(kPositionAttrib, 2, offsetof(Vertex, x));
    attrib(kUvAttrib, 2, offsetof(Vertex, u));
    attrib(kColorAttrib, 4, offsetof(Vertex, r));
    attrib(kParamsAttrib, 4, offsetof(Vertex, shape));
    attrib(kSizeAttrib, 2, offsetof(Vertex, w));
    std::vector<std::uint32_t> indices(kMaxQuads * 6);
    // Two triangles for each quad, 0-1-2 and 2-1-3, matching the corner order lower-left,
    // upper-left, lower-right, upper-right. Quad 2 starts at vertex 8, so its indices are 8, 9,
    // 10, 10, 9, 11. The pattern does not depend on the frame, so the buffer is filled once.
    for (std::uint32_t q = 0; q < kMaxQuads; ++q) {
        const std::uint32_t b = q * 4;
        std::uint32_t* i = &indices[q * 6];
        i[0] = b, i[1] = b + 1, i[2] = b + 2, i[3] = b + 2, i[4] = b + 1, i[5] = b + 3;
    }
    // The index buffer binding belongs to the vertex array object, so it is made while vao_ is
    // bound; draw() then only has to bind vao_.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);

    // Bound for shape quads, which carry no atlas, so that the shader's sampler has a complete
    // texture even though those shapes do not read it.
    const std::uint8_t white = 255;
    glGenTextures(1, &whiteTexture_);
    glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1, 1, 0, GL_RED, GL_UNSIGNED_BYTE, &white);
    // The default minifying filter expects mipmaps, and a texture without them would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    ready_ = true;
    return true;
}

// Setting the name to 0 is what makes uploadAtlases() create the texture again with its full
// contents. Needs the GL context to be current when textures exist.
void GlUiPass::dropTextures() {
    for (const auto& atlas : fonts_.atlases()) {
        if (atlas->texture) glDeleteTextures(1, &atlas->texture);
        atlas->texture = 0;
    }
}

void GlUiPass::shutdown() {
    dropTextures();
    if (whiteTexture_) glDeleteTextures(1, &whiteTexture_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ibo_) glDeleteBuffers(1, &ibo_);
    // Zeroed names make a second shutdown() harmless, as the deletes above are skipped.
    whiteTexture_ = vao_ = vbo_ = ibo_ = 0;
    // A new buffer from a later init() has no storage yet; with the old capacity kept, draw()
    // would skip allocating it and write into nothing.
    vboCapacity_ = 0;
    program_.destroy();
    plainProgram_.destroy();
    glyphProgram_.destroy();
    ready_ = false;
}

void GlUiPass::setFontPaths(std::filesystem::path regular, std::filesystem::path bold) {
    // The textures are deleted while the font library still lists the atlases that own them.
    // Before init() there is no GL to call, hence the test.
    if (ready_) dropTextures();
    // Queued segments hold plain pointers to atlases of the old fonts, so what is queued is
    // dropped before the library changes its fonts.
    segments_.clear();
    vertices_.clear();
    fonts_.setFontPaths(std::move(regular), std::move(bold));
}

// Uses the canvas's scale factor as drawLabel() does, so the glyphs are prepared at the pixel
// sizes that drawing will ask for.
void GlUiPass::prepareText(const Canvas& canvas) {
    if (!canvas.attached()) return;
    prepareTextUnder(canvas.object(), canvas.scaleFactor());
}

void GlUiPass::prepareTextUnder(const SceneObject& o, float pixelsPerUnit) {
    // Every character a score, a name in plain Latin letters or a caption can hold.
    static const std::string kPrintable = [] {
        std::string s;
        for (char c = ' '; c <= '~'; ++c) s += c;
        return s;
    }();
    // Laying text out is what gets its glyphs made; the placements are thrown away, which is why
    // an empty rectangle will do and wrapping is off.
    if (const Label* label = o.get<Label>()) {
        label->runs(runs_);
        // The count is taken before the list grows, so the loop below reads the label's own runs
        // and not the ones it appends. Italic is left false because drawText() makes italics by
        // slanting the quad, not with other glyphs.
        const std::size_t own = runs_.size();
        // The label's own text as it is (none yet, for many), then the printable set in the
        // regular face at the label's size and in each of its runs' styles.
        runs_.push_back(TextRun{kPrintable, Color::white(), label->fontSize, false, false});
        for (std::size_t i = 0; i < own; ++i)
            runs_.push_back(TextRun{kPrintable, Color::white(), runs_[i].size, runs_[i].bold, false});
        layout_.layout(runs_, fonts_, pixelsPerUnit, Rect{}, TextAlign::MiddleLeft, false, label->fontSize);
    }
    for (std::size_t i = 0; i < o.childCount(); ++i) prepareTextUnder(*o.child(i), pixelsPerUnit);
}

void GlUiPass::queueWarmUp() {
    if (!ready_) return;
    // A few pixels in the lower-left corner, in device coordinates; the frame clears them.
    Frame f;
    // With an identity matrix the rectangle is read as device coordinates. A side of 0.02 out of 2
    // is one hundredth of the target, about 11 pixels of a width of 1080.
    f.toDevice = glm::mat3(1.f);
    f.rect = Rect{{-1.f, -1.f}, {-0.98f, -0.98f}};
    f.pixelsPerUnit = Vec2(16.f);
    const Color c{1.f, 1.f, 1.f, 0.5f};
    // The opaque one first: a see-through quad under an opaque one would be cut away unseen.
    addRect(f, f.rect, Color{1.f, 1.f, 1.f, 1.f}, UiShape::Rect);  // opaque: drawn without blending
    addRect(f, f.rect, c, UiShape::Rect);
    addRect(f, f.rect, c, UiShape::Rounded);
    // A change of atlas starts a new segment, so the glyph shader is drawn once with each atlas
    // texture.
    for (const auto& atlas : fonts_.atlases()) {
        const Vec2 corners[4] = {
            f.rect.min, {f.rect.min.x, f.rect.max.y}, {f.rect.max.x, f.rect.min.y}, f.rect.max};
        const Vec2 uvs[4] = {{0.f, 0.f}, {0.f, 1.f}, {1.f, 0.f}, {1.f, 1.f}};
        addQuad(f, corners, uvs, Vec2(1.f), c, UiShape::Glyph, FillMethod::None, 1.f, atlas.get());
    }
}

void GlUiPass::beginFrame() {
    vertices_.clear();
    segments_.clear();
    glyphsQueued_ = 0;
}

// Builds the matrix from the object's own units to device coordinates, -1 to 1 with y up. The
// scale factor turns canvas units into pixels and 2 / screen turns pixels into device units: at a
// factor of 2 on a screen 1080 wide, canvas x = 270 is pixel 540 and lands at 0, the middle.
GlUiPass::Frame GlUiPass::frameOf(const UiRect::Placement& p, const Canvas& canvas) const {
    const Vec2 screen = canvas.screenSize();
    const float sf = canvas.scaleFactor();
    glm::mat3 toDevice(1.f);
    toDevice[0] = Vec3(2.f * sf / screen.x, 0.f, 0.f);
    toDevice[1] = Vec3(0.f, 2.f * sf / screen.y, 0.f);
    toDevice[2] = Vec3(-1.f, -1.f, 1.f);
    Frame f;
    f.toDevice = toDevice * p.toCanvas;
    f.rect = p.rect;
    // The lengths of the matrix's two axis columns give the scale even when the rectangle is
    // turned, so the shaders get right pixel sizes for rotated elements.
    f.pixelsPerUnit = Vec2(glm::length(Vec2(p.toCanvas[0])) * sf, glm::length(Vec2(p.toCanvas[1])) * sf);
    return f;
}

void GlUiPass::addCanvas(const Canvas& canvas, double time) {
    if (!ready_ || !canvas.attached() || !canvas.enabled()) return;
    time_ = time;
    const SceneObject& root = canvas.object();
    // visit() starts at the canvas's own object, so the fading by groups above it has to be
    // brought in here.
    const float above = root.parent() ? PanelGroup::alphaOf(*root.parent()) : 1.f;
    visit(root, UiRect::canvasPlacement(&canvas), above, canvas);
}

// Draws an object before its children and the children in order, so later ones lie over earlier
// ones. The alpha of enabled panel groups multiplies down the tree: a group at 0.5 inside another
// at 0.5 leaves 0.25.
void GlUiPass::visit(const SceneObject& o, const UiRect::Placement& inherited, float alpha,
                     const Canvas& canvas) {
    if (!o.activeInHierarchy() || o.destroyPending()) return;
    for (std::size_t i = 0; i < o.componentCount(); ++i) {
        const auto* g = dynamic_cast<const PanelGroup*>(o.component(i));
        if (g && g->enabled()) alpha *= clamp01(g->alpha);
    }
    // Nothing below can become visible again, since group alphas are clamped to at most 1, so the
    // whole branch is skipped. Written this way round, the test also stops a NaN.
    if (!(alpha > 0.f)) return;
    const UiRect::Placement placement = UiRect::childFrame(o, inherited);
    // An object without a UiRect draws nothing itself, but its children are still visited with the
    // placement worked out for it.
    if (o.get<UiRect>()) {
        const Frame f = frameOf(placement, canvas);
        if (const Image* image = enabledOn<Image>(o)) drawImage(*image, f, alpha);
        if (const Slider* slider = enabledOn<Slider>(o)) drawSlider(*slider, f, alpha);
        if (const InputField* field = enabledOn<InputField>(o)) drawInputField(*field, f, alpha, canvas);
        if (const Label* label = enabledOn<Label>(o)) drawLabel(*label, f, alpha, canvas);
    }
    for (std::size_t i = 0; i < o.childCount(); ++i) visit(*o.child(i), placement, alpha, canvas);
}

// The single way into the vertex list. Corners are in the frame's units and in the order init()'s
// indices expect; sizePixels is the size of the whole shape, which may be larger than the quad
// when the quad is one piece of it.
void GlUiPass::addQuad(const Frame& f, const Vec2 corners[4], const Vec2 uvs[4], Vec2 sizePixels,
                       const Color& color, UiShape shape, FillMethod fillMethod, float fillAmount,
                       GlyphAtlas* atlas) {
    if (vertices_.size() / 4 >= kMaxQuads) {
        if (!warnedFull_)
            Log::warning("GlUiPass: more than 16384 UI quads in a frame; the rest are not drawn");
        warnedFull_ = true;
        return;
    }
    if (color.a <= 0.f) return;
    const std::size_t quad = vertices_.size() / 4;
    const bool plain = shape == UiShape::Rect && fillMethod == FillMethod::None && !atlas;
    // An alpha of 1 or more on a plain quad selects the opaque look, which makes it a candidate
    // for hiding others in cutHiddenParts(). The test uses the faded colour, so a panel in a
    // half-faded group goes through blending.
    const int look = shape == UiShape::Glyph && atlas ? kGlyphs
                     : plain                          ? (color.a >= 1.f ? kOpaque : kPlain)
                                                      : kShapes;
    // Only neighbours in drawing order are joined, because reordering would change what lies over
    // what. Text between two boxes therefore costs three segments, while a row of labels from one
    // atlas costs one.
    if (segments_.empty() || segments_.back().look != look ||
        (atlas && segments_.back().atlas && segments_.back().atlas != atlas)) {
        segments_.push_back(Segment{quad, 0, atlas, look});
    } else if (atlas && !segments_.back().atlas) {
        segments_.back().atlas = atlas;
    }
    ++segments_.back().quadCount;
    for (int k = 0; k < 4; ++k) {
        const Vec2 p = apply(f.toDevice, corners[k]);
        vertices_.push_back(Vertex{p.x, p.y, uvs[k].x, uvs[k].y, color.r, color.g, color.b, color.a,
                                   static_cast<float>(shape), static_cast<float>(fillMethod), fillAmount, 0.f,
                                   sizePixels.x, sizePixels.y});
    }
}

void GlUiPass::addRect(const Frame& f, const Rect& r, const Color& color, UiShape shape,
                       FillMethod fillMethod, float fillAmount) {
    // Corner order of every quad: lower-left, upper-left, lower-right, upper-right.
    const Vec2 corners[4] = {r.min, {r.min.x, r.max.y}, {r.max.x, r.min.y}, r.max};
    static const Vec2 uvs[4] = {{0.f, 0.f}, {0.f, 1.f}, {1.f, 0.f}, {1.f, 1.f}};
    const Vec2 size = r.size() * f.pixelsPerUnit;
    // Drops empty and inverted rectangles, and NaN sizes too, before the shader would divide by
    // them.
    if (!(size.x > 0.f) || !(size.y > 0.f)) return;
    // Cutting pays off because the plain inside, when opaque, is drawn without blending and can
    // hide what lies beneath, which a quad of the rounded shape cannot.
    if (shape == UiShape::Rounded && fillMethod == FillMethod::None && size.x >= kPiecesFromPixels &&
        size.y >= kPiecesFromPixels) {
        addRoundedInPieces(f, r, color, size);
        return;
    }
    addQuad(f, corners, uvs, size, color, shape, fillMethod, fillAmount, nullptr);
}

void GlUiPass::addRoundedInPieces(const Frame& f, const Rect& r, const Color& color, Vec2 size) {
    // The corner radius the shader gives a rounded rectangle, and the margin, as fractions of
    // the rectangle (u across, v up): the cuts are at 0, m, c, 1 - c, 1 - m, 1.
    const float radius = 0.2f * std::min(size.x, size.y);
    // For 200 x 100 pixels the radius is 20, so cu = 0.1 and cv = 0.2, while the margins are mu =
    // 0.015 and mv = 0.03. From kPiecesFromPixels on, the radius is at least 19.2 pixels and so
    // larger than the margin, which keeps the cuts in order.
    const float cu = radius / size.x, cv = radius / size.y;
    const float mu = kPlainMarginPixels / size.x, mv = kPlainMarginPixels / size.y;
    auto piece = [&](float u0, float v0, float u1, float v1, UiShape shape) {
        const Vec2 d = r.size();
        const Vec2 lo = r.min + d * Vec2(u0, v0), hi = r.min + d * Vec2(u1, v1);
        const Vec2 corners[4] = {lo, {lo.x, hi.y}, {hi.x, lo.y}, hi};
        const Vec2 uvs[4] = {{u0, v0}, {u0, v1}, {u1, v0}, {u1, v1}};
        // The pieces pass the size of the whole rectangle and their own part of its uv range, so
        // the shader works out the same distances as for one uncut quad and no seam shows in the
        // outline.
        addQuad(f, corners, uvs, size, color, shape, FillMethod::None, 1.f, nullptr);
    };
    // The inside, plain: a band across between the corners and the middle above and below it.
    piece(mu, cv, 1.f - mu, 1.f - cv, UiShape::Rect);
    piece(cu, mv, 1.f - cu, cv, UiShape::Rect);
    piece(cu, 1.f - cv, 1.f - cu, 1.f - mv, UiShape::Rect);
    // The border: four corners and the four strips along the edges between them.
    piece(0.f, 0.f, cu, cv, UiShape::Rounded);
    piece(1.f - cu, 0.f, 1.f, cv, UiShape::Rounded);
    piece(0.f, 1.f - cv, cu, 1.f, UiShape::Rounded);
    piece(1.f - cu, 1.f - cv, 1.f, 1.f, UiShape::Rounded);
    piece(0.f, cv, mu, 1.f - cv, UiShape::Rounded);
    piece(1.f - mu, cv, 1.f, 1.f - cv, UiShape::Rounded);
    piece(cu, 0.f, 1.f - cu, mv, UiShape::Rounded);
    piece(cu, 1.f - mv, 1.f - cu, 1.f, UiShape::Rounded);
}

void GlUiPass::drawImage(const Image& image, const Frame& f, float alpha) {
    // An unfilled image method ignores the amount; with a fill method, an amount of 0 or less
    // would show nothing and queues no quad.
    if (image.fillMethod != FillMethod::None && image.fillAmount() <= 0.f) return;
    addRect(f, f.rect, faded(image.color, alpha), shapeOf(image.sprite), image.fillMethod,
            image.fillAmount());
}

// The handle is a circle as wide as the slider is high, and its centre travels from half a height
// inside the left end to half a height inside the right end. At 200 x 40 and a value of 0.5 it
// stands at 20 + 0.5 * 160 = 100.
void GlUiPass::drawSlider(const Slider& slider, const Frame& f, float alpha) {
    const Rect& r = f.rect;
    const float h = r.height();
    const float v = clamp01(slider.normalizedValue());
    const float trackH = 0.4f * h;
    const Rect track{{r.min.x, r.center().y - 0.5f * trackH}, {r.max.x, r.center().y + 0.5f * trackH}};
    const float handleX = r.min.x + 0.5f * h + v * std::max(0.f, r.width() - h);
    addRect(f, track, faded(kSliderTrack, alpha), UiShape::Bar);
    // The fill ends under the handle's centre, not at the bare value: at 200 x 40 and value 0 it
    // is 20 / 200 = 0.1, whose end the handle covers.
    const float fill = r.width() > 0.f ? (handleX - r.min.x) / r.width() : 0.f;
    if (fill > 0.f) addRect(f, track, faded(kSliderFill, alpha), UiShape::Bar, FillMethod::Horizontal, fill);
    const Rect handle{{handleX - 0.5f * h, r.min.y}, {handleX + 0.5f * h, r.max.y}};
    addRect(f, handle, faded(kSliderHandle, alpha), UiShape::Circle);
}

// Queues the glyphs of the latest layout in layout_, which the caller must have just made. A given
// colour replaces the runs' own colours, as the outline needs; the offset moves the whole text.
void GlUiPass::drawText(const Frame& f, float alpha, Vec2 offset, const Color* color, const Rect* clip) {
    for (const TextLayout::Placed& p : layout_.glyphs()) {
        const Glyph& g = *p.glyph;
        if (!g.visible) continue;
        float x0 = p.pen.x + g.x0 * p.scale + offset.x, x1 = p.pen.x + g.x1 * p.scale + offset.x;
        float y0 = p.pen.y + g.y0 * p.scale + offset.y, y1 = p.pen.y + g.y1 * p.scale + offset.y;
        float u0 = g.u0, u1 = g.u1, v0 = g.v0, v1 = g.v1;  // v0 at the glyph's top (y1)
        if (clip) {
            if (x1 <= clip->min.x || x0 >= clip->max.x || y1 <= clip->min.y || y0 >= clip->max.y) continue;
            // Cut the quad to the clip and its atlas coordinates with it.
            const auto cut = [](float& a0, float& a1, float& t0, float& t1, float lo, float hi) {
                const float w = a1 - a0;
                if (!(w > 0.f)) return;
                const float n0 = std::max(a0, lo), n1 = std::min(a1, hi);
                // The texture coordinates shrink by the same share as the edge: a glyph from 0 to
                // 10 clipped at 4 starts at 0.4 of its texture span. Both are worked out before
                // the edges are overwritten.
                const float s0 = t0 + (t1 - t0) * (n0 - a0) / w, s1 = t0 + (t1 - t0) * (n1 - a0) / w;
                a0 = n0, a1 = n1, t0 = s0, t1 = s1;
            };
            cut(x0, x1, u0, u1, clip->min.x, clip->max.x);
            // The lower edge y0 goes with v1 and the upper edge with v0, so the v pair is passed
            // in reverse.
            cut(y0, y1, v1, v0, clip->min.y, clip->max.y);
        }
        // Measured from the baseline, with the outline's offset taken out, so outline copies lean
        // exactly as the text does. It uses the heights after clipping, which keeps a cut glyph on
        // the same slanted line.
        const float slant0 = p.italic ? (y0 - offset.y - p.pen.y) * kItalicSlant : 0.f;
        const float slant1 = p.italic ? (y1 - offset.y - p.pen.y) * kItalicSlant : 0.f;
        const Vec2 corners[4] = {{x0 + slant0, y0}, {x0 + slant1, y1}, {x1 + slant0, y0}, {x1 + slant1, y1}};
        const Vec2 uvs[4] = {{u0, v1}, {u0, v0}, {u1, v1}, {u1, v0}};
        const Vec2 size = Vec2(x1 - x0, y1 - y0) * f.pixelsPerUnit;
        addQuad(f, corners, uvs, size, faded(color ? *color : p.color, alpha), UiShape::Glyph,
                FillMethod::None, 1.f, p.atlas);
        ++glyphsQueued_;
    }
}

void GlUiPass::drawLabel(const Label& label, const Frame& f, float alpha, const Canvas& canvas) {
    if (label.text.empty()) return;
    label.runs(runs_);
    if (runs_.empty()) return;
    layout_.layout(runs_, fonts_, canvas.scaleFactor(), f.rect, label.alignment, true, label.fontSize);
    // The clip rectangle's place on screen, taken into the label's own units.
    Rect clip;
    const Rect* clipped = nullptr;
    if (label.clipTo) {
        const Rect on = label.clipTo->screenRect();
        const Vec2 screen = canvas.screenSize();
        const glm::mat3 toLocal = glm::inverse(f.toDevice);
        // Pixels become device coordinates, and the inverse of the frame's matrix takes those to
        // the label's units, in which drawText() places its glyphs.
        const auto local = [&](Vec2 px) { return apply(toLocal, px / screen * 2.f - Vec2(1.f)); };
        const Vec2 a = local(on.min), b = local(on.max);
        // The two mapped corners may come out swapped when the label is mirrored, so they are
        // sorted again.
        clip = Rect{glm::min(a, b), glm::max(a, b)};
        clipped = &clip;
    }
    // An outlined glyph costs nine quads. The diagonal steps use 0.7071 so that their length is
    // also 1 and the outline is equally wide in all eight directions.
    if (label.outlineWidth > 0.f && label.outlineColor.a > 0.f) {
        // Eight copies around the glyphs in the outline colour, then the text over them.
        static const Vec2 kAround[8] = {{1.f, 0.f},  {0.7071f, 0.7071f},   {0.f, 1.f},  {-0.7071f, 0.7071f},
                                        {-1.f, 0.f}, {-0.7071f, -0.7071f}, {0.f, -1.f}, {0.7071f, -0.7071f}};
        for (const Vec2& d : kAround)
            drawText(f, alpha, d * label.outlineWidth, &label.outlineColor, clipped);
    }
    drawText(f, alpha, Vec2(0.f), nullptr, clipped);
}

// Text size and side padding follow the box's height: at a height of 40 the text is 20 units and
// the padding 10. The placeholder is drawn in italics and in its own colour.
void GlUiPass::drawInputField(const InputField& field, const Frame& f, float alpha, const Canvas& canvas) {
    const Rect& r = f.rect;
    addRect(f, r, faded(kFieldBox, alpha), UiShape::Rounded);
    const float size = 0.5f * r.height();
    const float pad = 0.25f * r.height();
    const Rect inner{{r.min.x + pad, r.min.y}, {r.max.x - pad, r.max.y}};
    const std::string& shown = field.displayText();
    const bool placeholder = field.text().empty();
    runs_.clear();
    if (!shown.empty())
        runs_.push_back(
            TextRun{shown, placeholder ? kFieldPlaceholder : kFieldText, size, false, placeholder});
    // Laid out even when there are no runs, because the caret's place and height are read from the
    // layout below.
    layout_.layout(runs_, fonts_, canvas.scaleFactor(), inner, TextAlign::MiddleLeft, false, size);
    drawText(f, alpha);
    // The caret shows during the first half of each second of the time given to addCanvas().
    if (field.focused() && std::fmod(time_, 1.0) < 0.5) {
        // The caret stands after the typed text (at the start while only the placeholder shows).
        const Vec2 foot = placeholder ? Vec2(inner.min.x, layout_.caret().y) : layout_.caret();
        const float h = layout_.caretHeight();
        // At least 1.5 pixels wide, so that it does not vanish in small fields: with text of 20
        // units at one pixel per unit, 0.06 * 20 = 1.2 is raised to 1.5. The inner bound keeps the
        // division away from zero.
        const float w = std::max(0.06f * size, 1.5f / std::max(f.pixelsPerUnit.x, 1e-3f));
        const float descent = 0.22f * size;
        addRect(f, {{foot.x, foot.y - descent}, {foot.x + w, foot.y - descent + h}}, faded(kFieldText, alpha),
                UiShape::Rect);
    }
}

// Saves the filling of pixels that a later opaque quad would overwrite anyway. The quads are
// copied to a second pair of lists, in the same order and segments, with plain ones cut to their
// visible parts; shapes and glyphs go over whole. Without an opaque upright rectangle in the frame
// the lists stay as they are.
void GlUiPass::cutHiddenParts() {
    // A quad's rectangle in device coordinates, when it is one (not turned).
    const auto rectOf = [this](std::size_t quad, Rect& r) {
        const Vertex* v = &vertices_[quad * 4];
        // The comparisons are exact on purpose: a slightly turned quad must not pass, as it would
        // not cover its bounding rectangle. A quad turned by 180 degrees fails the last test,
        // since its minimum lies past its maximum.
        if (v[0].x != v[1].x || v[2].x != v[3].x || v[0].y != v[2].y || v[1].y != v[3].y) return false;
        r = Rect{{v[0].x, v[0].y}, {v[3].x, v[3].y}};
        return r.min.x < r.max.x && r.min.y < r.max.y;
    };
    occluders_.clear();
    for (const Segment& s : segments_) {
        if (s.look != kOpaque) continue;
        // Occluders are taken at full size even when they are cut themselves later on: whatever
        // hides part of one is opaque too and covers the same pixels.
        for (std::size_t q = s.firstQuad; q < s.firstQuad + s.quadCount; ++q)
            if (Rect r; rectOf(q, r)) occluders_.push_back(Occluder{q, r});
    }
    if (occluders_.empty()) return;
    cutVertices_.clear();
    cutSegments_.clear();
    for (const Segment& s : segments_) {
        Segment out{cutVertices_.size() / 4, 0, s.atlas, s.look};
        for (std::size_t q = s.firstQuad; q < s.firstQuad + s.quadCount; ++q) {
            const Vertex* v = &vertices_[q * 4];
            Rect whole;
            pieces_.clear();
            bool cut = false;
            if ((s.look == kPlain || s.look == kOpaque) && rectOf(q, whole)) {
                // What is left of it outside every opaque quad drawn after it: bands above and
                // below each one and pieces beside it, cut at the occluder's own coordinates, so
                // that the pieces cover exactly the pixels of the whole quad the occluder does not.
                pieces_.push_back(whole);
                for (const Occluder& o : occluders_) {
                    // Only a quad drawn later can hide this one; an earlier one lies beneath it.
                    if (o.quad <= q) continue;
                    const Rect& c = o.rect;
                    // Runs backwards so that erasing entry i leaves the entries still to be
                    // checked in place. New pieces go to the end, where this pass does not return
                    // to them, and need no check because they lie outside this occluder.
                    for (std::size_t i = pieces_.size(); i-- > 0;) {
                        const Rect p = pieces_[i];
                        if (c.max.x <= p.min.x || c.min.x >= p.max.x || c.max.y <= p.min.y ||
                            c.min.y >= p.max.y)
                            continue;
                        pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(i));
                        cut = true;
                        // A 10 x 10 quad under an occluder from 4 to 6 both ways leaves bands of
                        // 10 x 4 above and below and pieces of 4 x 2 at the sides: 40 + 40 + 8 + 8
                        // = 96, the full 100 less the hidden 4. The side pieces are held to the
                        // occluder's height, so nothing overlaps and blended colours are not laid
                        // down twice.
                        const float y0 = std::max(p.min.y, c.min.y), y1 = std::min(p.max.y, c.max.y);
                        if (c.max.y < p.max.y) pieces_.push_back(Rect{{p.min.x, c.max.y}, p.max});
                        if (c.min.y > p.min.y) pieces_.push_back(Rect{p.min, {p.max.x, c.min.y}});
                        if (c.min.x > p.min.x) pieces_.push_back(Rect{{p.min.x, y0}, {c.min.x, y1}});
                        if (c.max.x < p.max.x) pieces_.push_back(Rect{{c.max.x, y0}, {p.max.x, y1}});
                    }
                }
            }
            if (cut && pieces_.empty()) continue;  // wholly hidden
            // Drawing the quad whole gives the same picture, since the occluder still comes after
            // it; cutting only saves work.
            if (!cut || pieces_.size() > kMaxPieces) {
                cutVertices_.insert(cutVertices_.end(), v, v + 4);
                ++out.quadCount;
                continue;
            }
            for (const Rect& p : pieces_) {
                const Vec2 corners[4] = {p.min, {p.min.x, p.max.y}, {p.max.x, p.min.y}, p.max};
                for (const Vec2& c : corners) {
                    // Colour is the same at the four corners, so any vertex can serve as the
                    // model. The copied uv no longer fits the piece, which does not matter because
                    // the plain shader does not read it.
                    Vertex copy = v[0];
                    copy.x = c.x;
                    copy.y = c.y;
                    cutVertices_.push_back(copy);
                }
                ++out.quadCount;
            }
        }
        // Added even when its quads are all hidden; draw() passes over segments with a count of
        // zero.
        cutSegments_.push_back(out);
    }
    // Swapping keeps the storage of both lists for the next frame.
    vertices_.swap(cutVertices_);
    segments_.swap(cutSegments_);
}

void GlUiPass::uploadAtlases(RenderStats& stats) {
    for (const auto& atlas : fonts_.atlases()) {
        // A texture name of 0 means the atlas is new or its texture was dropped, so storage is
        // created and the rows so far are sent. Otherwise only the range of changed rows goes up.
        if (atlas->texture == 0) {
            glGenTextures(1, &atlas->texture);
            glBindTexture(GL_TEXTURE_2D, atlas->texture);
            // Rows are tightly packed at one byte a texel, while GL assumes rows padded to four
            // bytes unless told otherwise.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // The full side, with the rows the atlas holds: the texels below them are never
            // sampled (every glyph's box and padding lie within those rows).
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas->side(), atlas->side(), 0, GL_RED, GL_UNSIGNED_BYTE,
                         nullptr);
            if (atlas->rows() > 0)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, atlas->side(), atlas->rows(), GL_RED,
                                GL_UNSIGNED_BYTE, atlas->pixels().data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            atlas->markUploaded();
            ++stats.textureUploads;
        } else if (atlas->dirtyEnd() > atlas->dirtyBegin()) {
            glBindTexture(GL_TEXTURE_2D, atlas->texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            const int y = atlas->dirtyBegin();
            // The source pointer skips y full rows of side() bytes each, so the first row sent is
            // the first changed one.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, atlas->side(), atlas->dirtyEnd() - y, GL_RED,
                            GL_UNSIGNED_BYTE,
                            atlas->pixels().data() + static_cast<std::size_t>(y) * atlas->side());
            atlas->markUploaded();
            ++stats.textureUploads;
        }
    }
}

void GlUiPass::draw(RenderStats& stats) {
    if (!ready_) return;
    // Comes before the empty test, so glyphs made ahead of time by prepareText() reach the GPU
    // even in a frame without quads.
    uploadAtlases(stats);
    if (vertices_.empty()) return;
    cutHiddenParts();
    const std::size_t bytes = vertices_.size() * sizeof(Vertex);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    if (bytes > vboCapacity_) {
        // Grows to at least double, so a slowly growing UI does not reallocate in each frame. The
        // size is remembered in bytes and does not shrink until shutdown().
        vboCapacity_ = std::max(bytes, vboCapacity_ * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vboCapacity_), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices_.data());

    glUseProgram(glyphProgram_.id());
    // A sampler's texture unit is stored in the program and glUniform1i acts on the program in
    // use, so each one is made current to be set.
    glUniform1i(uGlyphAtlas_, 0);
    glUseProgram(program_.id());
    glUniform1i(uAtlas_, 0);
    // Has to match the state set up around it, program_ in use and blending on, because the loop
    // switches only when the look differs from this value.
    int lookInUse = kShapes;
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that the target's alpha adds up as coverage: a quad of alpha
    // 0.5 over an opaque target leaves 1, where the colour factors would give 0.25 + 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(vao_);
    for (const Segment& s : segments_) {
        if (s.quadCount == 0) continue;
        if (s.look != lookInUse) {
            glUseProgram(s.look == kPlain || s.look == kOpaque ? plainProgram_.id()
                         : s.look == kGlyphs                   ? glyphProgram_.id()
                                                               : program_.id());
            // Blending is touched only on entering or leaving the opaque look, not at other shader
            // changes.
            if ((s.look == kOpaque) != (lookInUse == kOpaque)) {
                if (s.look == kOpaque)
                    glDisable(GL_BLEND);
                else
                    glEnable(GL_BLEND);
            }
            lookInUse = s.look;
        }
        if (s.look != kPlain && s.look != kOpaque)
            glBindTexture(GL_TEXTURE_2D, s.atlas ? s.atlas->texture : whiteTexture_);
        // The offset is in bytes: six indices of four bytes for each quad before it, so a segment
        // starting at quad 3 begins at byte 72.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.quadCount * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(s.firstQuad * 6 * sizeof(std::uint32_t)));
        ++stats.drawCalls;
        stats.uiQuads += static_cast<int>(s.quadCount);
    }
    stats.glyphs += glyphsQueued_;
    // The last segment may have been opaque and have left blending off.
    glEnable(GL_BLEND);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

}  // namespace bd
