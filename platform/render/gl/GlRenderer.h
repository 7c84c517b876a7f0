// Draws a scene with OpenGL (3.3 core or ES 3.0; shaders are "#version 300 es") on the context
// that is current when init() runs. One render() call makes one frame:
//   clear → every visible mesh renderer on an active object, instanced per mesh and material,
//   through the camera → particles of the live particle effects → the debug lines → the UI of
//   every canvas.
// Animation controllers add their draw-time reactions (AnimationReactions) to the renderers on
// and below their object; particles and reactions move on by the game time given to render().
// Nothing here changes what the game reads, except that "init" triggers are consumed.
//
// The renderer keeps GL objects: call shutdown() while its context is still current (the
// destructor does not touch GL). After the first frames have warmed its buffers up, a frame of
// an unchanged scene does not allocate.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/gl/AnimationReactions.h"
#include "platform/render/gl/GlDebugLines.h"
#include "platform/render/gl/GlMeshPass.h"
#include "platform/render/gl/GlParticlePass.h"
#include "platform/render/gl/GlUiPass.h"
#include "platform/render/gl/ParticleSimulator.h"
#include "platform/render/gl/RenderStats.h"

namespace bd {

class Camera;
class Canvas;
class Scene;
class SceneObject;

class GlRenderer {
  public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // On a current context; false (with an error line) when it is too old or a shader fails.
    bool init();
    void shutdown();
    bool ready() const { return ready_; }

    // One frame into the current framebuffer of width × height pixels. `camera` null draws the
    // UI only. `dt` is the frame's game time (particles, reactions); `time` unscaled seconds
    // (the input caret's blink).
    void render(Scene& scene, const Camera* camera, int width, int height, float dt, double time);

    // Makes, before the frames that need them, what a frame would otherwise make at its first
    // use. It draws once each way the passes draw (every mesh shader with and without culling,
    // opaque and blended; particles; the debug lines; the UI's shaders with every glyph atlas)
    // and every mesh renderer of the scene, shown or not, with its material, all into a corner
    // of the current framebuffer of width × height pixels, which the next frame clears; and it
    // rasterises the glyphs of every label in the scene, shown or not (GlUiPass::prepareText).
    // A software rasteriser such as llvmpipe, and many phone drivers, compile a variant of a
    // shader at its first draw under each new GL state, which in play is a long frame. The
    // window calls this before the first frame it draws from the scene and again after a size
    // change (new text sizes, a new viewport). Pictures stay as they were: the particles drawn
    // here come from a simulator of their own.
    void warmUp(Scene& scene, int width, int height);

    // What the last frame cost.
    const RenderStats& stats() const { return stats_; }

    void setClearColor(const Color& color) { clearColor_ = color; }
    // Font files for text (empty: BELTDROP_FONT / BELTDROP_FONT_BOLD, then DejaVu Sans).
    void setFontPaths(std::filesystem::path regular, std::filesystem::path bold = {});
    FontLibrary& fonts() { return ui_.fonts(); }

    // Developer line segments drawn over the 3D picture each frame while the list holds any.
    GlDebugLines& debugLines() { return debugLines_; }

    const ParticleSimulator& particles() const { return particles_; }
    const AnimationReactions& reactions() const { return reactions_; }

  private:
    // `presented`: how the nearest moving body above is drawn off its placement, or null.
    void walk(SceneObject& object, const AnimationReactions::Look& look, const Mat4* presented);
    // warmUp's look at every object, active or not: its mesh renderers are queued at `model`.
    void prepareUnder(SceneObject& object, const Mat4& model);

    GlMeshPass meshes_;
    GlParticlePass particlePass_;
    GlUiPass ui_;
    GlDebugLines debugLines_;
    ParticleSimulator particles_;
    AnimationReactions reactions_;
    std::vector<const Canvas*> canvases_;
    RenderStats stats_;
    Color clearColor_{0.08f, 0.08f, 0.12f, 1.f};
    float dt_ = 0.f;
    std::uint64_t frames_ = 0;
    bool warnedNoCamera_ = false;
    bool ready_ = false;
};

}  // namespace bd
