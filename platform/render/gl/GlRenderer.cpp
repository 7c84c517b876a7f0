/*
 * Turns a scene into one frame by walking its object tree once and handing what it finds to the
 * mesh, particle, line and UI passes. render() clears the target and the queues, moves particles
 * and reactions on, and lets walk() queue meshes, feed particle effects and collect canvases. The
 * passes then draw in a fixed order, with the UI last because it lies over the picture. warmUp()
 * sends made-up work and the scene's own meshes and labels through the same passes ahead of play.
 * Both need a successful init() and return at once without it.
 */
#include "platform/render/gl/GlRenderer.h"

#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/Log.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/AnimationController.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleEffect.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"

namespace bd {

namespace {

// At 60 frames a second this is a sweep about once in five seconds.
constexpr std::uint64_t kGarbageInterval = 300;  // frames between sweeps of dead mesh uploads

const char* glString(GLenum name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "?";
}

}  // namespace

GlRenderer::GlRenderer() {
    // walk() adds canvases only up to this capacity, so the list does not reallocate during a
    // frame; canvases found once it is full are left out of that frame.
    canvases_.reserve(8);
}

GlRenderer::~GlRenderer() = default;

bool GlRenderer::init() {
    shutdown();
    // epoxy gives ten times the major version plus the minor one, so 3.3 reads as 33 and ES 3.0 as
    // 30.
    const int version = epoxy_gl_version();
    const bool es = !epoxy_is_desktop_gl();
    if ((es && version < 30) || (!es && version < 33)) {
        Log::error(std::string("GlRenderer: needs OpenGL 3.3 or OpenGL ES 3.0, the context has ") +
                   glString(GL_VERSION));
        return false;
    }
    Log::info(std::string("GlRenderer: ") + glString(GL_VERSION) + " on " + glString(GL_RENDERER));
    if (!meshes_.init() || !particlePass_.init() || !ui_.init() || !debugLines_.init()) {
        shutdown();
        return false;
    }
    ready_ = true;
    return true;
}

void GlRenderer::shutdown() {
    if (!ready_) return;
    meshes_.shutdown();
    particlePass_.shutdown();
    ui_.shutdown();
    debugLines_.shutdown();
    particles_.clear();
    reactions_.clear();
    ready_ = false;
}

void GlRenderer::setFontPaths(std::filesystem::path regular, std::filesystem::path bold) {
    ui_.setFontPaths(std::move(regular), std::move(bold));
}

// Goes over the components twice: the first pass settles the look and the body correction, the
// second queues with them, so a renderer gets them even if it comes before its controller in the
// list. A controller's look replaces the inherited one and is not combined with it. An enabled
// canvas ends the walk of its branch, so meshes below it are not queued.
void GlRenderer::walk(SceneObject& o, const AnimationReactions::Look& inherited, const Mat4* presented) {
    if (!o.activeSelf() || o.destroyPending()) return;
    const AnimationReactions::Look* look = &inherited;
    AnimationReactions::Look own;
    Mat4 correction;  // from where the object is to where its moving body is drawn
    for (std::size_t i = 0; i < o.componentCount(); ++i) {
        Component* c = o.component(i);
        if (!c->enabled()) continue;
        if (auto* canvas = dynamic_cast<Canvas*>(c)) {
            // A UI tree: drawn by the UI pass after the 3D picture.
            if (canvases_.size() < canvases_.capacity()) canvases_.push_back(canvas);
            return;
        }
        if (auto* controller = dynamic_cast<AnimationController*>(c)) {
            own = reactions_.observe(*controller);
            look = &own;
        } else if (auto* body = dynamic_cast<RigidBody*>(c);
                   body && body->simulated() && !body->isKinematic()) {
            // A body the physics moves in steps: it and everything under it are drawn between its
            // last two states, so that it moves smoothly at any display rate.
            const Mat4 now = o.localToWorld();
            const Mat4 drawn = body->presentedWorld();
            if (drawn != now) {
                // Takes a place relative to the physics state to the same place relative to the
                // drawn state, which carries children along. With the body at x = 2 but drawn at x
                // = 1.8, a child at x = 3 is drawn at x = 2.8.
                correction = drawn * glm::inverse(now);
                presented = &correction;
            }
        }
    }
    const Mat4 world = presented ? *presented * o.localToWorld() : o.localToWorld();
    for (std::size_t i = 0; i < o.componentCount(); ++i) {
        Component* c = o.component(i);
        if (!c->enabled()) continue;
        if (auto* renderer = dynamic_cast<MeshRenderer*>(c)) {
            if (!renderer->visible()) continue;
            // The scale is multiplied on the right, so it acts along the object's own axes about
            // its own origin and leaves its position alone.
            if (look->plain())
                meshes_.add(*renderer, world, look->tint);
            else
                meshes_.add(*renderer, glm::scale(world, look->scale), look->tint);
        } else if (auto* effect = dynamic_cast<ParticleEffect*>(c)) {
            particles_.observe(*effect, Vec3(world[3]), dt_);
        }
    }
    for (std::size_t i = 0; i < o.childCount(); ++i) walk(*o.child(i), *look, presented);
}

// Does not look at active, enabled or visible flags, so things shown later in play are ready as
// well. Unlike walk(), it carries on below a canvas.
void GlRenderer::prepareUnder(SceneObject& o, const Mat4& model) {
    for (std::size_t i = 0; i < o.componentCount(); ++i) {
        Component* c = o.component(i);
        if (auto* renderer = dynamic_cast<MeshRenderer*>(c))
            meshes_.add(*renderer, model, Vec4(1.f, 1.f, 1.f, 0.f));
        else if (auto* canvas = dynamic_cast<Canvas*>(c))
            ui_.prepareText(*canvas);
    }
    for (std::size_t i = 0; i < o.childCount(); ++i) prepareUnder(*o.child(i), model);
}

void GlRenderer::warmUp(Scene& scene, int width, int height) {
    if (!ready_ || width <= 0 || height <= 0) return;

    glViewport(0, 0, width, height);
    glDepthMask(GL_TRUE);
    glClearColor(clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
    glClearDepthf(1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    RenderStats stats;
    // A camera at the origin looking along +z, and small things in front of it: every mesh look
    // and pattern switch on a closed shape (culled) and on a quad (two-sided), opaque and
    // see-through.
    Camera camera;
    camera.setPixelSize(width, height);
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<MeshRenderer> renderers;
    // Two shapes, three looks, two pattern settings and two alphas make 24 renderers.
    renderers.reserve(2 * GlMeshPass::kLooks * 2 * 2);
    for (MeshKind kind : {MeshKind::Cube, MeshKind::Quad})
        for (int look = 0; look < GlMeshPass::kLooks; ++look)
            for (MaterialPattern pattern : {MaterialPattern::None, MaterialPattern::Stripes})
                for (float alpha : {1.f, 0.5f}) {
                    auto m = Material::create("warm-up", Color{1.f, 1.f, 1.f, alpha},
                                              static_cast<MaterialLook>(look));
                    m->setPattern(pattern);
                    materials.push_back(m);
                    renderers.emplace_back(kind, m);
                }
    meshes_.beginFrame();
    const Mat4 model = glm::scale(glm::translate(Mat4(1.f), Vec3(0.f, 0.f, 5.f)), Vec3(0.05f));
    for (const MeshRenderer& r : renderers) meshes_.add(r, model, Vec4(1.f, 1.f, 1.f, 0.f));
    // And every mesh renderer of the scene, shown or not, each mesh with each of its materials
    // (which uploads the meshes too); the labels' glyphs are made on the way.
    for (std::size_t i = 0; i < scene.rootCount(); ++i) prepareUnder(*scene.root(i), model);
    meshes_.draw(camera, stats);
    // The queue holds plain pointers to materials, and those made here die with this function, so
    // it is emptied before returning.
    meshes_.beginFrame();
    // A burst from a simulator of its own, so that the frames' particles stay as they would be.
    ParticleSimulator sim(16);
    ParticleEffect effect("hitBurst", 1.f);
    effect.play();
    sim.observe(effect, Vec3(0.f, 0.f, 5.f), 0.f);
    particlePass_.draw(sim, camera, stats);
    // A line is added only to an empty list and cleared only in that case, so lines the caller has
    // queued survive the warm-up.
    const bool noLines = debugLines_.empty();
    if (noLines) debugLines_.add(Vec3(0.f, 0.f, 5.f), Vec3(0.01f, 0.f, 5.f), Color::white());
    debugLines_.draw(camera, stats);
    if (noLines) debugLines_.clear();
    ui_.beginFrame();
    ui_.queueWarmUp();
    ui_.draw(stats);
    ui_.beginFrame();
}

void GlRenderer::render(Scene& scene, const Camera* camera, int width, int height, float dt, double time) {
    // Reset before the early return, so that a skipped frame reports zeros and not the previous
    // frame's costs.
    stats_ = RenderStats{};
    if (!ready_ || width <= 0 || height <= 0) return;
    ++frames_;
    // A negative or NaN step becomes 0, so particles and reactions do not run backwards.
    dt_ = dt > 0.f ? dt : 0.f;

    glViewport(0, 0, width, height);
    glDepthMask(GL_TRUE);
    glClearColor(clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
    glClearDepthf(1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    meshes_.beginFrame();
    ui_.beginFrame();
    canvases_.clear();
    particles_.step(dt_);
    reactions_.step(dt_);
    const AnimationReactions::Look plain;
    for (std::size_t i = 0; i < scene.rootCount(); ++i) walk(*scene.root(i), plain, nullptr);

    if (camera) {
        meshes_.draw(*camera, stats_);
        particlePass_.draw(particles_, *camera, stats_);
        debugLines_.draw(*camera, stats_);
    } else if (!warnedNoCamera_) {
        Log::warning("GlRenderer: no camera, only the UI is drawn");
        warnedNoCamera_ = true;
    }
    for (const Canvas* canvas : canvases_) ui_.addCanvas(*canvas, time);
    ui_.draw(stats_);

    if (frames_ % kGarbageInterval == 0) meshes_.collectGarbage();
}

}  // namespace bd
