// The 3D part of a frame: every mesh renderer queued for the frame, grouped by mesh and material
// and drawn instanced, so a tower of hundreds of blocks that share one material costs one draw
// call. Meshes are uploaded once and again only when their revision changes; uploads of meshes
// that no longer exist are deleted now and then. Opaque groups draw first, then transparent
// ones from far to near. Renderers wholly outside the camera's view are left out before that,
// so a tall tower costs the vertex work of the blocks on screen only.
//
// Shading: Lit (a directional light, ambient and a small highlight), Unlit, or VertexColor (the
// mesh's colours times the material colour), each its own shader variant. A material's pattern (stripes,
// dots) is drawn in the fragment shader over the colour, in the mesh's own coordinates, so it sticks to the
// block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/Material.h"
#include "platform/render/gl/GlProgram.h"

namespace bd {

class Camera;
class Mesh;
class MeshRenderer;
struct RenderStats;

class GlMeshPass {
  public:
    GlMeshPass();
    ~GlMeshPass();
    GlMeshPass(const GlMeshPass&) = delete;
    GlMeshPass& operator=(const GlMeshPass&) = delete;

    // On a current context; false (logged) when the shaders do not build.
    bool init();
    void shutdown();

    // Forgets the previous frame's queue.
    void beginFrame();
    // Queues one renderer at a world matrix. `tint` multiplies the colour (rgb) and mixes it
    // towards white by `tint.a` (the draw-time reactions use it; (1, 1, 1, 0) is plain).
    void add(const MeshRenderer& renderer, const Mat4& model, const Vec4& tint);
    // Draws the queue through the camera into the current viewport.
    void draw(const Camera& camera, RenderStats& stats);

    // Deletes uploads whose mesh is gone; the renderer calls it every few seconds.
    void collectGarbage();
    std::size_t uploadedMeshCount() const { return meshes_.size(); }

    static constexpr int kLooks = 3;  // MaterialLook's values
    // The sources of the variant for a look and pattern switch, with the preamble that names the
    // MaterialLook and MaterialPattern values the draw sends.
    static std::string vertexShaderSource(MaterialLook look, bool pattern);
    static std::string fragmentShaderSource(MaterialLook look, bool pattern);

  private:
    struct GpuMesh {
        unsigned vao = 0, vbo = 0, ibo = 0;
        int indexCount = 0;
        std::uint64_t revision = 0;
        std::weak_ptr<const Mesh> source;
        bool cull = true;  // closed built-in shapes; quads and custom meshes are two-sided
        // A sphere around every vertex, in the mesh's own coordinates: renderers whose sphere lies
        // wholly outside the camera's view are not drawn.
        Vec3 center{0.f};
        float radius = 0.f;
    };
    struct Item {
        const GpuMesh* mesh;
        const Material* material;
        Mat4 model;
        Vec4 tint;
        float depth;
        bool transparent;
        bool backdrop;  // opaque, drawn first without the depth test (its depth still written)
    };

    GpuMesh* meshFor(const MeshRenderer& renderer);
    void upload(GpuMesh& gpu, const Mesh& mesh);
    void release(GpuMesh& gpu);

    struct Batch {
        std::size_t first, last;  // items of one mesh and material
        float nearest;
        bool transparent;
        bool backdrop;
    };
    struct Variant {
        GlProgram program;
        int uViewProj = -1, uColor = -1, uPattern = -1, uLightDir = -1, uCameraPos = -1;
    };
    Variant variants_[kLooks][2];  // by look, and pattern off/on
    // The vertex colours alone: what the vertex-colour look gives for a white material and no
    // tint, for backdrops (the backdrop's gradient fills the screen: at 1080 x 1920 drawn first
    // with this and no depth test it costs ~0.5 of the fill floor less than depth-tested with the
    // full program; bench_window_frames screens).
    Variant backdropColors_;

    // The steps of draw(), in order.
    void cullOutOfView(const Mat4& viewProj, RenderStats& stats);
    void sortByDepthAndState(const Vec3& cameraPos, const Vec3& forward);
    void groupIntoBatches();
    void uploadInstances();
    void drawBatches(const Mat4& viewProj, const Vec3& cameraPos, RenderStats& stats);
    // The program of the material's look and pattern, with the camera's uniforms when it changes
    // from `current`, and the material's own.
    void useVariant(const Material& mat, const Variant*& current, const Mat4& viewProj,
                    const Vec3& cameraPos);
    // A backdrop group that its vertex colours alone draw (backdropColors_).
    bool drawsItsVertexColorsAlone(const Batch& batch) const;
    void useProgram(const Variant& v, const Variant*& current, const Mat4& viewProj, const Vec3& cameraPos);
    void drawBatch(const Batch& batch);
    unsigned instanceVbo_ = 0;
    std::size_t instanceCapacity_ = 0;  // bytes allocated in instanceVbo_

    std::unordered_map<const Mesh*, GpuMesh> meshes_;
    const Mesh* lastMesh_ = nullptr;  // the previous lookup, which blocks mostly repeat
    GpuMesh* lastGpu_ = nullptr;
    std::vector<Item> items_;
    std::vector<Batch> batches_;
    std::vector<float> instanceData_;
    std::vector<float> staging_;  // vertex data while uploading
    bool ready_ = false;
};

}  // namespace bd
