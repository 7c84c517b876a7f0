// The UI part of a frame: the tree under each canvas drawn in hierarchy order (an element before
// its children, children in order), over the 3D picture. Every element becomes quads of one
// vertex format that one shader draws: images (a solid colour, or a built-in sprite drawn as a
// shape in the shader), slider parts, input fields and text glyphs. Quads go in one buffer and
// are drawn in as few calls as the glyph atlases allow (a new call only where the text switches
// atlas). A panel group's alpha multiplies everything under it; a subtree at alpha 0 is skipped.
//
// Plain rectangles (no sprite, no fill) go to a second shader that only writes the colour, and
// glyphs to a third that only reads the atlas: the shapes' shader costs every pixel all of its
// shapes on a software rasteriser, which evaluates every branch, so a full-screen dim in it cost
// more than the rest of the frame. Each switch between them is a new draw call. For the same
// reason a large rounded rectangle is drawn as its inside (plain: the coverage there is 1) and a
// border of pieces around it in the shapes' shader, each piece with its part of the rectangle's
// coordinates, so that every pixel gets the colour it got from one quad.
//
// Built-in sprites, by the image's sprite name: "rounded" (rounded rectangle), "circle", "ring",
// "pause" (two bars), "play" (triangle), "ok" (check mark), "tryagain" (circular arrow), "gear",
// "bar" (pill-shaped progress bar). An empty or unknown name draws the plain rectangle. Shapes
// that are icons sit in the largest centred square of the rectangle. Horizontal and Radial360
// fills clip the shape as Image::fillCovers describes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/gl/FontLibrary.h"
#include "platform/render/gl/GlProgram.h"
#include "platform/render/gl/TextLayout.h"
#include "platform/ui/Image.h"
#include "platform/ui/RichText.h"
#include "platform/ui/UiRect.h"

namespace bd {

class Canvas;
class InputField;
class Label;
class SceneObject;
class Slider;
struct RenderStats;

enum class UiShape : int {
    Rect = 0,
    Rounded,
    Circle,
    Ring,
    Pause,
    Play,
    Ok,
    TryAgain,
    Gear,
    Bar,
    Glyph,  // a text glyph from the bound atlas
};

class GlUiPass {
  public:
    GlUiPass();
    ~GlUiPass();
    GlUiPass(const GlUiPass&) = delete;
    GlUiPass& operator=(const GlUiPass&) = delete;

    bool init();
    void shutdown();

    // The shape a sprite name draws as (Rect for unknown names).
    static UiShape shapeOf(std::string_view sprite);

    // The sources the program is built from: each with the preamble that names the UiShape and
    // FillMethod values the vertices carry.
    static std::string vertexShaderSource();
    static std::string fragmentShaderSource();

    FontLibrary& fonts() { return fonts_; }
    // Changes the font files; the atlases (and their textures) are dropped and remade on demand.
    void setFontPaths(std::filesystem::path regular, std::filesystem::path bold);

    // Rasterises, for every label under the canvas (shown or not), the printable ASCII characters
    // and the characters of its text now, in each face and size its text uses at the canvas's
    // scale: a text that changes later (scores, "+N") then finds its glyphs made.
    void prepareText(const Canvas& canvas);
    // Queues one quad for each way the pass draws (plain, shaped, and a glyph of each atlas), for
    // GlRenderer::warmUp; draw() then draws them as it draws a frame's UI.
    void queueWarmUp();

    void beginFrame();
    // Queues the UI tree of a canvas; `time` (seconds, unscaled) makes the caret blink.
    void addCanvas(const Canvas& canvas, double time);
    // Draws the queue over the current viewport.
    void draw(RenderStats& stats);

  private:
    struct Vertex {
        float x, y;  // normalised device coordinates
        float u, v;  // rect coordinates 0..1 (shapes) or atlas coordinates (glyphs)
        float r, g, b, a;
        float shape, fillMethod, fillAmount, unused;
        float w, h;  // size of the rect in pixels (shapes measure against it)
    };
    struct Segment {
        std::size_t firstQuad, quadCount;
        GlyphAtlas* atlas;
        int look;  // how it is drawn (kShapes, kPlain, kGlyphs, kOpaque in the .cpp)
    };
    // The frame in which one element is drawn: its placement, mapped on to device coordinates.
    struct Frame {
        glm::mat3 toDevice;
        Rect rect;
        Vec2 pixelsPerUnit;  // along the rect's own axes
    };

    void visit(const SceneObject& object, const UiRect::Placement& inherited, float alpha,
               const Canvas& canvas);
    Frame frameOf(const UiRect::Placement& placement, const Canvas& canvas) const;
    void drawImage(const Image& image, const Frame& f, float alpha);
    void drawSlider(const Slider& slider, const Frame& f, float alpha);
    void drawInputField(const InputField& field, const Frame& f, float alpha, const Canvas& canvas);
    void drawLabel(const Label& label, const Frame& f, float alpha, const Canvas& canvas);
    // The laid-out glyphs; with `color` they are all drawn in it, moved by `offset` (canvas units);
    // with `clip` (in the frame's own units) only their parts inside it.
    void drawText(const Frame& f, float alpha, Vec2 offset = Vec2(0.f), const Color* color = nullptr,
                  const Rect* clip = nullptr);
    void addQuad(const Frame& f, const Vec2 corners[4], const Vec2 uvs[4], Vec2 sizePixels,
                 const Color& color, UiShape shape, FillMethod fillMethod, float fillAmount,
                 GlyphAtlas* atlas);
    void addRect(const Frame& f, const Rect& r, const Color& color, UiShape shape,
                 FillMethod fillMethod = FillMethod::None, float fillAmount = 1.f);
    // A large rounded rectangle as its plain inside and a border of shaped pieces (see above).
    void addRoundedInPieces(const Frame& f, const Rect& r, const Color& color, Vec2 sizePixels);
    void prepareTextUnder(const SceneObject& object, float pixelsPerUnit);
    // Plain quads (one colour) lose the parts that an opaque plain quad drawn after them covers:
    // the full-screen dim of a screen is not blended under its panel.
    void cutHiddenParts();
    void uploadAtlases(RenderStats& stats);
    void dropTextures();

    GlProgram program_;
    GlProgram plainProgram_;
    GlProgram glyphProgram_;
    int uAtlas_ = -1, uGlyphAtlas_ = -1;
    unsigned vao_ = 0, vbo_ = 0, ibo_ = 0;
    std::size_t vboCapacity_ = 0;  // bytes
    unsigned whiteTexture_ = 0;    // bound when no atlas is needed
    FontLibrary fonts_;
    TextLayout layout_;
    std::vector<TextRun> runs_;
    std::vector<Vertex> vertices_;
    std::vector<Segment> segments_;
    struct Occluder {
        std::size_t quad;
        Rect rect;  // device coordinates
    };
    std::vector<Occluder> occluders_;
    std::vector<Rect> pieces_;
    std::vector<Vertex> cutVertices_;
    std::vector<Segment> cutSegments_;
    double time_ = 0.0;
    int glyphsQueued_ = 0;
    bool warnedFull_ = false;
    bool ready_ = false;
};

}  // namespace bd
