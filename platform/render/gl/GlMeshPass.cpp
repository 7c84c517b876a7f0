/*
 * Draws a frame's meshes with GPU instancing, so that neighbours in the draw order with the same
 * mesh and material share one draw call. A frame begins with beginFrame(), queues items through
 * add() and ends in draw(), which culls, sorts, groups, uploads and draws in that order. The order
 * matters because batches are index ranges into the item list, and the instance buffer is filled
 * in that same sequence. Geometry sits in a cache of GL buffers keyed by mesh address, uploaded on
 * first use and again when the mesh's revision changes; collectGarbage() drops entries whose mesh
 * is gone. Until init() has succeeded on a GL context, add() and draw() do nothing.
 */
#include "platform/render/gl/GlMeshPass.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/core/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/gl/RenderStats.h"
#include "platform/render/gl/ShaderSource.h"

namespace bd {

namespace {

// Per vertex: position, normal, colour.
constexpr int kVertexFloats = 3 + 3 + 4;
// Per instance: the world matrix (four columns) and the tint.
constexpr int kInstanceFloats = 16 + 4;
// Vertex attribute locations, named in the shaders' preamble: per vertex, then per instance the
// four columns of the world matrix and the tint, five locations in a row.
enum Attribute : GLuint {
    kPositionAttrib,
    kNormalAttrib,
    kColorAttrib,
    kModelAttrib,
    // A mat4 attribute takes four locations, one per column. Counting from 0, position, normal and
    // colour are 0 to 2, the matrix is 3 to 6 and the tint is 7.
    kTintAttrib = kModelAttrib + 4,
};
// 7 - 3 + 1 = 5 vec4 attributes. upload() and drawBatch() walk them with a single loop, so the
// matrix and tint locations must stay adjacent and in the order uploadInstances() writes their
// floats.
constexpr GLuint kInstanceAttribs = kTintAttrib - kModelAttrib + 1;

// Towards the light: from the upper left, on the camera's side of the tower.
const Vec3 kLightDirection = glm::normalize(Vec3(-0.35f, 0.75f, -0.55f));

// The shaders come in one variant per look and pattern switch (the defines LOOK and PATTERN), so
// the common flat and vertex-coloured surfaces (the full-screen backdrop) run no lighting or
// pattern code. LOOK is one of the LOOK_ names and uPattern one of the PATTERN_ names, all
// defined from MaterialLook and MaterialPattern (variantSource below).
const char* kVertexShader = R"(
precision highp float;
layout(location = ATTR_POSITION) in vec3 aPosition;
layout(location = ATTR_NORMAL) in vec3 aNormal;
layout(location = ATTR_COLOR) in vec4 aColor;
layout(location = ATTR_MODEL0) in vec4 aModel0;
layout(location = ATTR_MODEL1) in vec4 aModel1;
layout(location = ATTR_MODEL2) in vec4 aModel2;
layout(location = ATTR_MODEL3) in vec4 aModel3;
layout(location = ATTR_TINT) in vec4 aTint;
uniform mat4 uViewProj;
out vec3 vWorldPos;
out vec3 vWorldNormal;
out vec3 vObjectPos;
out vec3 vObjectNormal;
out vec4 vColor;
out vec4 vTint;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 world = model * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
#if LOOK == LOOK_LIT
    vWorldNormal = transpose(inverse(mat3(model))) * aNormal;
#else
    vWorldNormal = aNormal;
#endif
    vObjectPos = aPosition;
    vObjectNormal = aNormal;
    vColor = aColor;
    vTint = aTint;
    gl_Position = uViewProj * world;
}
)";

const char* kFragmentShader = R"(
precision highp float;
in vec3 vWorldPos;
in vec3 vWorldNormal;
in vec3 vObjectPos;
in vec3 vObjectNormal;
in vec4 vColor;
in vec4 vTint;
uniform vec4 uColor;
uniform int uPattern;   // with PATTERN: PATTERN_STRIPES or PATTERN_DOTS
uniform vec3 uLightDir;
uniform vec3 uCameraPos;
out vec4 fragColor;

#if PATTERN
// 1 where the pattern darkens the surface, in the mesh's own coordinates of the facing side.
float patternMask() {
    vec3 n = abs(vObjectNormal);
    vec2 uv = (n.x > n.y && n.x > n.z) ? vObjectPos.zy : ((n.y > n.z) ? vObjectPos.xz : vObjectPos.xy);
    if (uPattern == PATTERN_STRIPES) {
        float t = (uv.x + uv.y) * 4.0;
        float w = max(fwidth(t), 1e-4);
        float s = fract(t);
        return smoothstep(0.5 - w, 0.5 + w, s) * (1.0 - smoothstep(1.0 - w, 1.0, s));
    }
    vec2 cell = fract(uv * 3.0 + 0.5) - 0.5;
    float d = length(cell) - 0.2;
    float w = max(fwidth(d), 1e-4);
    return 1.0 - smoothstep(-w, w, d);
}
#endif

void main() {
    vec4 base = uColor;
#if LOOK == LOOK_VERTEX_COLOR
    base *= vColor;
#endif
    vec3 rgb = base.rgb * vTint.rgb;
#if PATTERN
    rgb *= mix(1.0, 0.45, patternMask());
#endif
#if LOOK == LOOK_LIT
    vec3 n = normalize(vWorldNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 v = normalize(uCameraPos - vWorldPos);
    // Half-Lambert: the side away from the light still reads, the lit side is near full.
    float diffuse = 0.5 * dot(n, uLightDir) + 0.5;
    float highlight = pow(max(dot(n, normalize(uLightDir + v)), 0.0), 32.0);
    rgb = rgb * (0.45 + 0.6 * diffuse * diffuse) + vec3(0.22 * highlight);
#endif
    rgb = mix(rgb, vec3(1.0), clamp(vTint.a, 0.0, 1.0));
    fragColor = vec4(rgb, base.a);
}
)";

// What the full program gives for the vertex-colour look with a white material and no tint
// (uColor 1, vTint (1, 1, 1, 0)), bit for bit: the colours as they come.
const char* kBackdropFragmentShader = R"(
precision highp float;
in vec4 vColor;
out vec4 fragColor;
void main() {
    fragColor = vColor;
}
)";

// kLooks covers the looks from 0 up to VertexColor, so VertexColor has to stay the last
// enumerator. A look added after it would fail here instead of being clamped onto another variant
// in useVariant().
static_assert(GlMeshPass::kLooks == static_cast<int>(MaterialLook::VertexColor) + 1,
              "one program variant per MaterialLook");

// The preamble of one variant: its look and pattern switch, the names they are tested by, and the
// attribute locations.
std::string variantSource(int look, bool pattern, std::string_view body) {
    using C = ShaderConstant;
    // The numbers come from the C++ enums, so shader and C++ cannot drift apart. PATTERN is only 0
    // or 1: stripes and dots share one program and are told apart at run time by uPattern.
    return shaderSource({C::of("ATTR_POSITION", kPositionAttrib),
                         C::of("ATTR_NORMAL", kNormalAttrib),
                         C::of("ATTR_COLOR", kColorAttrib),
                         {"ATTR_MODEL0", kModelAttrib},
                         {"ATTR_MODEL1", kModelAttrib + 1},
                         {"ATTR_MODEL2", kModelAttrib + 2},
                         {"ATTR_MODEL3", kModelAttrib + 3},
                         C::of("ATTR_TINT", kTintAttrib),
                         C::of("LOOK_LIT", MaterialLook::Lit),
                         C::of("LOOK_UNLIT", MaterialLook::Unlit),
                         C::of("LOOK_VERTEX_COLOR", MaterialLook::VertexColor),
                         C::of("PATTERN_NONE", MaterialPattern::None),
                         C::of("PATTERN_STRIPES", MaterialPattern::Stripes),
                         C::of("PATTERN_DOTS", MaterialPattern::Dots),
                         {"LOOK", look},
                         {"PATTERN", pattern ? 1 : 0}},
                        body);
}

// Stands in for renderers without a material. Being a single object, it gives them all the same
// address, so they can still be grouped into batches by material pointer.
const Material& defaultMaterial() {
    static const Material material("Default", Color::white(), MaterialLook::Lit);
    return material;
}

}  // namespace

// Starting capacities only, not limits: the containers grow past them. No GL call is made here, so
// the pass can be constructed before a context exists.
GlMeshPass::GlMeshPass() {
    meshes_.reserve(64);
    items_.reserve(4096);
    batches_.reserve(64);
    instanceData_.reserve(4096 * kInstanceFloats);
}

GlMeshPass::~GlMeshPass() = default;

std::string GlMeshPass::vertexShaderSource(MaterialLook look, bool pattern) {
    return variantSource(static_cast<int>(look), pattern, kVertexShader);
}

std::string GlMeshPass::fragmentShaderSource(MaterialLook look, bool pattern) {
    return variantSource(static_cast<int>(look), pattern, kFragmentShader);
}

// Builds every look with and without pattern, plus the plain backdrop program. A failed build
// returns early with ready_ untouched; the programs built up to then stay until shutdown()
// destroys them.
bool GlMeshPass::init() {
    for (int look = 0; look < kLooks; ++look) {
        for (int pattern = 0; pattern < 2; ++pattern) {
            Variant& v = variants_[look][pattern];
            const std::string name = "mesh " + std::to_string(look) + "/" + std::to_string(pattern);
            if (!v.program.build(name.c_str(),
                                 vertexShaderSource(static_cast<MaterialLook>(look), pattern != 0).c_str(),
                                 fragmentShaderSource(static_cast<MaterialLook>(look), pattern != 0).c_str()))
                return false;
            // GL gives location -1 for a uniform that a variant's code does not use, such as
            // uLightDir in the unlit ones, and glUniform calls ignore -1. That lets useProgram()
            // and useVariant() set the same uniforms without asking which variant is bound.
            v.uViewProj = v.program.uniform("uViewProj");
            v.uColor = v.program.uniform("uColor");
            v.uPattern = v.program.uniform("uPattern");
            v.uLightDir = v.program.uniform("uLightDir");
            v.uCameraPos = v.program.uniform("uCameraPos");
        }
    }
    const int colors = static_cast<int>(MaterialLook::VertexColor);
    if (!backdropColors_.program.build("mesh backdrop",
                                       vertexShaderSource(MaterialLook::VertexColor, false).c_str(),
                                       variantSource(colors, false, kBackdropFragmentShader).c_str()))
        return false;
    // The backdrop fragment shader reads no uniforms, so the view-projection matrix of the shared
    // vertex shader is the only location needed.
    backdropColors_.uViewProj = backdropColors_.program.uniform("uViewProj");
    glGenBuffers(1, &instanceVbo_);
    ready_ = true;
    return true;
}

// Needs the GL context still current, since it deletes GL objects. Afterwards ready_ is false, so
// add() and draw() return at once until init() runs again.
void GlMeshPass::shutdown() {
    for (auto& [mesh, gpu] : meshes_) release(gpu);
    meshes_.clear();
    // lastGpu_ points into meshes_, so it has to be dropped together with the entries.
    lastMesh_ = nullptr;
    lastGpu_ = nullptr;
    if (instanceVbo_) glDeleteBuffers(1, &instanceVbo_);
    instanceVbo_ = 0;
    // A buffer made by a later init() starts without storage. With the old capacity kept,
    // uploadInstances() would skip glBufferData and write into a buffer that has none.
    instanceCapacity_ = 0;
    for (auto& looks : variants_)
        for (Variant& v : looks) v.program.destroy();
    backdropColors_.program.destroy();
    ready_ = false;
}

// draw() leaves its items in the list, so without this call the last frame's meshes would be drawn
// again. Clearing keeps the vector's capacity for the next frame.
void GlMeshPass::beginFrame() {
    items_.clear();
}

// Zeroing the names makes a second release harmless, and vao == 0 is what tells upload() to create
// the objects anew.
void GlMeshPass::release(GpuMesh& gpu) {
    if (gpu.vao) glDeleteVertexArrays(1, &gpu.vao);
    if (gpu.vbo) glDeleteBuffers(1, &gpu.vbo);
    if (gpu.ibo) glDeleteBuffers(1, &gpu.ibo);
    gpu.vao = gpu.vbo = gpu.ibo = 0;
}

// Fills a cache entry from the mesh: bounding sphere, interleaved vertices, indices and revision.
// GL objects are created on the first call only; later calls replace the data under the same
// buffer names, so the attribute setup kept in the vertex array stays valid.
void GlMeshPass::upload(GpuMesh& gpu, const Mesh& mesh) {
    const std::size_t n = mesh.vertexCount();
    staging_.resize(n * kVertexFloats);
    Vec3 low(0.f), high(0.f);
    for (std::size_t i = 0; i < n; ++i) {
        // The first vertex seeds the box. Starting from the zero vectors would pull the origin in:
        // x values from 2 to 4 would give a centre of 2 instead of 3.
        low = i ? glm::min(low, mesh.positions()[i]) : mesh.positions()[i];
        high = i ? glm::max(high, mesh.positions()[i]) : mesh.positions()[i];
    }
    gpu.center = (low + high) * 0.5f;
    gpu.radius = 0.f;
    // The radius is measured to the farthest vertex, not to the box corner, which makes the sphere
    // tighter for round meshes. A cube with corners at ±0.5 gets sqrt(0.75), about 0.866; a sphere
    // of radius 0.5 gets about 0.5.
    for (std::size_t i = 0; i < n; ++i)
        gpu.radius = std::max(gpu.radius, glm::length(mesh.positions()[i] - gpu.center));
    const bool normals = mesh.hasNormals();
    const bool colors = mesh.hasColors();
    for (std::size_t i = 0; i < n; ++i) {
        float* v = &staging_[i * kVertexFloats];
        const Vec3& p = mesh.positions()[i];
        // Absent attributes get constants so that one vertex layout serves all meshes. White is
        // neutral in the vertex-colour look, where the colour is a factor.
        const Vec3 nrm = normals ? mesh.normals()[i] : Vec3(0.f, 0.f, -1.f);
        const Color c = colors ? mesh.colors()[i] : Color::white();
        v[0] = p.x, v[1] = p.y, v[2] = p.z;
        v[3] = nrm.x, v[4] = nrm.y, v[5] = nrm.z;
        v[6] = c.r, v[7] = c.g, v[8] = c.b, v[9] = c.a;
    }
    if (gpu.vao == 0) {
        glGenVertexArrays(1, &gpu.vao);
        glGenBuffers(1, &gpu.vbo);
        glGenBuffers(1, &gpu.ibo);
        glBindVertexArray(gpu.vao);
        glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
        const GLsizei stride = kVertexFloats * sizeof(float);
        glEnableVertexAttribArray(kPositionAttrib);
        glVertexAttribPointer(kPositionAttrib, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(kNormalAttrib);
        glVertexAttribPointer(kNormalAttrib, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(kColorAttrib);
        glVertexAttribPointer(kColorAttrib, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(6 * sizeof(float)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ibo);
        // The instance attributes read the shared instance buffer; their offsets are set per draw.
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        // Divisor 1 advances these attributes once per instance instead of once per vertex. The
        // vertex array remembers this and the enabled flags, leaving only the pointers for
        // drawBatch() to set.
        for (GLuint k = 0; k < kInstanceAttribs; ++k) {
            glEnableVertexAttribArray(kModelAttrib + k);
            glVertexAttribDivisor(kModelAttrib + k, 1);
        }
    } else {
        glBindVertexArray(gpu.vao);
    }
    // The array buffer binding is not part of the vertex array, so it is bound explicitly. The
    // index buffer binding is part of it and came back with the vertex array, which is why the
    // index upload below binds nothing.
    glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(staging_.size() * sizeof(float)), staging_.data(),
                 GL_STATIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(mesh.indices().size() * sizeof(std::uint32_t)),
                 mesh.indices().data(), GL_STATIC_DRAW);
    // Unbinding keeps a later GL_ELEMENT_ARRAY_BUFFER bind elsewhere from replacing this mesh's
    // index buffer.
    glBindVertexArray(0);
    gpu.indexCount = static_cast<int>(mesh.indices().size());
    gpu.revision = mesh.revision();
}

// Finds or makes the GPU copy of a renderer's mesh; null when there is no mesh or it has no
// indices, and add() then skips the renderer. The entry does not keep the mesh alive: its source
// only tells whether the mesh still exists.
GlMeshPass::GpuMesh* GlMeshPass::meshFor(const MeshRenderer& renderer) {
    const std::shared_ptr<const Mesh>& pointer = renderer.meshPointer();
    const Mesh* mesh = pointer.get();
    if (!mesh || mesh->indices().empty()) return nullptr;
    GpuMesh* gpu = nullptr;
    // Shortcut past the map lookup for runs of renderers sharing a mesh. The revision and expiry
    // tests are needed here too, or an edited mesh, or a new one at the same address, would be
    // drawn with old buffers.
    if (mesh == lastMesh_ && lastGpu_ && lastGpu_->revision == mesh->revision() &&
        !lastGpu_->source.expired()) {
        return lastGpu_;
    }
    auto it = meshes_.find(mesh);
    if (it == meshes_.end()) {
        it = meshes_.emplace(mesh, GpuMesh{}).first;
        gpu = &it->second;
        gpu->source = pointer;
        // Cubes and spheres are closed, so their back faces cannot be seen from outside and are
        // culled; other kinds are drawn from both sides. The flag belongs to the cache entry, set
        // by the renderer that first brought the mesh in.
        gpu->cull = renderer.kind() == MeshKind::Cube || renderer.kind() == MeshKind::Sphere;
        upload(*gpu, *mesh);
    } else {
        gpu = &it->second;
        // The address may belong to a new mesh once the old one is gone.
        if (gpu->source.expired()) {
            gpu->source = pointer;
            gpu->cull = renderer.kind() == MeshKind::Cube || renderer.kind() == MeshKind::Sphere;
            upload(*gpu, *mesh);
        } else if (gpu->revision != mesh->revision()) {
            upload(*gpu, *mesh);
        }
    }
    lastMesh_ = mesh;
    lastGpu_ = gpu;
    return gpu;
}

// The item holds plain pointers to the cache entry and the material, not shares in them. Both must
// live until draw() is done, so collectGarbage() and shutdown() do not belong between add() and
// draw().
void GlMeshPass::add(const MeshRenderer& renderer, const Mat4& model, const Vec4& tint) {
    if (!ready_) return;
    const GpuMesh* gpu = meshFor(renderer);
    if (!gpu) return;
    const Material* material = renderer.material() ? renderer.material().get() : &defaultMaterial();
    // Only the material's alpha decides: 0.5 is transparent, 1 is opaque. The tint's alpha is a
    // mix towards white and plays no part. A transparent backdrop loses its backdrop role and is
    // sorted with the other transparent items.
    const bool transparent = material->color().a < 0.999f;
    items_.push_back(Item{gpu, material, model, tint, 0.f, transparent, renderer.backdrop() && !transparent});
}

void GlMeshPass::draw(const Camera& camera, RenderStats& stats) {
    if (!ready_ || items_.empty()) return;
    const Mat4 viewProj = camera.viewProjectionMatrix();
    cullOutOfView(viewProj, stats);
    // Culling may have emptied the list; the steps below, uploadInstances() among them, count on
    // at least one item.
    if (items_.empty()) return;
    const Vec3 cameraPos = camera.position();
    sortByDepthAndState(cameraPos, camera.forward());
    groupIntoBatches();
    uploadInstances();
    drawBatches(viewProj, cameraPos, stats);
}

// Removes the items whose bounding sphere lies wholly outside one plane. The removal is from
// items_ itself, so afterwards the list holds only what this camera may see.
void GlMeshPass::cullOutOfView(const Mat4& viewProj, RenderStats& stats) {
    // The six planes of the view volume, from the rows of the view-projection matrix; a point p
    // is inside when dot(plane.xyz, p) + plane.w >= 0 for each (the normals are not unit length,
    // so each distance is scaled by its normal's length below).
    const glm::mat4 rows = glm::transpose(viewProj);
    // The planes follow from the clip rule -w <= x <= w, and the same for y and z: x >= -w becomes
    // row 3 + row 0, x <= w becomes row 3 - row 0. glm indexes columns, hence the transpose to
    // reach rows.
    const Vec4 planes[6] = {rows[3] + rows[0], rows[3] - rows[0], rows[3] + rows[1],
                            rows[3] - rows[1], rows[3] + rows[2], rows[3] - rows[2]};
    float planeLength[6];
    for (int k = 0; k < 6; ++k) planeLength[k] = glm::length(Vec3(planes[k]));
    auto outOfView = [&](const Item& item) {
        const Vec3 center = Vec3(item.model * Vec4(item.mesh->center, 1.f));
        // The longest matrix column is the largest stretch along an axis. With scale (1, 2, 1) a
        // radius of 0.866 becomes 1.73, which covers the mesh however it is turned.
        const float scale = std::max({glm::length(Vec3(item.model[0])), glm::length(Vec3(item.model[1])),
                                      glm::length(Vec3(item.model[2]))});
        const float radius = item.mesh->radius * scale;
        // The plane value is the distance times the normal's length, so the radius is scaled to
        // match: with radius 0.5 and length 2 an item goes below -1. A sphere near a corner of the
        // view may pass all six tests while out of sight; that costs a draw but loses nothing.
        for (int k = 0; k < 6; ++k)
            if (glm::dot(Vec3(planes[k]), center) + planes[k].w < -radius * planeLength[k]) return true;
        return false;
    };
    const std::size_t queued = items_.size();
    items_.erase(std::remove_if(items_.begin(), items_.end(), outOfView), items_.end());
    stats.meshCulled += static_cast<int>(queued - items_.size());
}

void GlMeshPass::sortByDepthAndState(const Vec3& cameraPos, const Vec3& forward) {
    // Depth is measured along the view direction from the object's origin (column 3 of its
    // matrix), not from its bounding centre. With the camera at z = -10 looking along +z, an
    // object at z = 5 has depth 15.
    for (Item& item : items_) item.depth = glm::dot(Vec3(item.model[3]) - cameraPos, forward);
    std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        // Gives three runs: backdrops far to near, opaque items, then transparent ones far to
        // near, as blending needs. Within a run, mesh and material addresses only bring equal ones
        // together; which address comes first means nothing. groupIntoBatches() depends on these
        // runs.
        if (a.backdrop != b.backdrop) return a.backdrop;
        if (a.backdrop && a.depth != b.depth) return a.depth > b.depth;
        if (a.transparent != b.transparent) return !a.transparent;
        if (a.transparent && a.depth != b.depth) return a.depth > b.depth;
        if (a.mesh != b.mesh) return a.mesh < b.mesh;
        return a.material < b.material;
    });
}

void GlMeshPass::groupIntoBatches() {
    // Groups of one mesh and material. Opaque groups draw nearest first, so the depth test spares
    // the far ones (the backdrop) the shading of what is in front; transparent items stay in
    // their far-to-near order.
    batches_.clear();
    // Only neighbours merge. Items with meshes A, A, B give the ranges [0, 2) and [2, 3), while
    // transparent items A, B, A stay three batches, because joining the two A would break their
    // depth order.
    for (std::size_t first = 0; first < items_.size();) {
        const Item& head = items_[first];
        std::size_t last = first + 1;
        float nearest = head.depth;
        while (last < items_.size() && items_[last].mesh == head.mesh &&
               items_[last].material == head.material && items_[last].transparent == head.transparent &&
               items_[last].backdrop == head.backdrop) {
            nearest = std::min(nearest, items_[last].depth);
            ++last;
        }
        batches_.push_back(Batch{first, last, nearest, head.transparent, head.backdrop});
        first = last;
    }
    // Backdrops first, far to near; then the rest.
    const auto opaqueBegin =
        std::find_if(batches_.begin(), batches_.end(), [](const Batch& b) { return !b.backdrop; });
    const auto opaqueEnd =
        std::find_if(opaqueBegin, batches_.end(), [](const Batch& b) { return b.transparent; });
    // Moving batches is fine at this point because each carries its own item range; the items, and
    // so the instance data, stay where they are. Only the opaque run is sorted, as the other two
    // depend on their depth order.
    std::sort(opaqueBegin, opaqueEnd, [](const Batch& a, const Batch& b) { return a.nearest < b.nearest; });
}

void GlMeshPass::uploadInstances() {
    instanceData_.resize(items_.size() * kInstanceFloats);
    float* out = instanceData_.data();
    for (const Item& item : items_) {
        // glm stores matrices column by column without gaps, so the 16 floats land as the four
        // columns that the shader reads as aModel0 to aModel3.
        const float* m = &item.model[0][0];
        std::copy(m, m + 16, out);
        out[16] = item.tint.x, out[17] = item.tint.y, out[18] = item.tint.z, out[19] = item.tint.w;
        out += kInstanceFloats;
    }
    const std::size_t bytes = instanceData_.size() * sizeof(float);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // Grows at least twofold, so a slowly rising count does not reallocate each frame. An instance
    // takes 80 bytes: 100 of them make 8000, and the 101st raises the buffer to 16000 rather than
    // 8080.
    if (bytes > instanceCapacity_) {
        instanceCapacity_ = std::max(bytes, instanceCapacity_ * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity_), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), instanceData_.data());
}

void GlMeshPass::drawBatches(const Mat4& viewProj, const Vec3& cameraPos, RenderStats& stats) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Opaque groups replace what is behind them: blending only for the transparent ones, which
    // spares the rasteriser reading the colour buffer under most of the picture.
    glDisable(GL_BLEND);
    // Alpha has its own factors so that blending over an opaque picture leaves it opaque: source
    // 0.5 over 1 gives 0.5 + 1 * 0.5 = 1. With the colour factors it would be 0.25 + 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    // These mirror the GL state set around them, and the loop only calls GL when a batch differs.
    // A starting value that disagreed with GL would make the first needed change be skipped.
    bool depthWrite = true, depthTest = true, blend = false;
    glDepthMask(GL_TRUE);
    const Variant* current = nullptr;
    for (const Batch& batch : batches_) {
        const Item& head = items_[batch.first];
        if (batch.backdrop == depthTest) {  // backdrops come first: into the rest once
            // A backdrop still leaves its depth, which hides whatever lies behind it.
            depthTest = !batch.backdrop;
            // GL_ALWAYS lets backdrops cover each other in their far-to-near order whatever their
            // depths. Switching the depth test off instead would also stop the depth writes.
            glDepthFunc(depthTest ? GL_LEQUAL : GL_ALWAYS);
        }
        // Transparent surfaces are tested against depth but do not write it, so they cannot hide
        // other transparent ones drawn later.
        if (const bool write = !batch.transparent; write != depthWrite) {
            depthWrite = write;
            glDepthMask(depthWrite ? GL_TRUE : GL_FALSE);
        }
        if (batch.transparent != blend) {
            blend = batch.transparent;
            if (blend)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
        }
        if (head.mesh->cull)
            glEnable(GL_CULL_FACE);
        else
            glDisable(GL_CULL_FACE);
        if (batch.backdrop && drawsItsVertexColorsAlone(batch))
            useProgram(backdropColors_, current, viewProj, cameraPos);
        else
            useVariant(*head.material, current, viewProj, cameraPos);
        drawBatch(batch);
        ++stats.drawCalls;
        ++stats.meshBatches;
        stats.meshInstances += static_cast<int>(batch.last - batch.first);
    }
    glBindVertexArray(0);
    glDepthFunc(GL_LEQUAL);
    // The depth mask also governs glClear, so leaving it off after a transparent batch would keep
    // the next depth clear from working.
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
}

// True when the full shader would only multiply by 1 and mix in 0 white, so the short one gives
// the same picture. The material is shared by the batch but tints are per item: one instance with
// tint alpha 0.2 sends the whole batch to the full program.
bool GlMeshPass::drawsItsVertexColorsAlone(const Batch& batch) const {
    const Material& mat = *items_[batch.first].material;
    if (mat.look() != MaterialLook::VertexColor || mat.pattern() != MaterialPattern::None) return false;
    const Color& c = mat.color();
    if (c.r != 1.f || c.g != 1.f || c.b != 1.f || c.a != 1.f) return false;
    for (std::size_t i = batch.first; i < batch.last; ++i)
        if (items_[i].tint != Vec4(1.f, 1.f, 1.f, 0.f)) return false;
    return true;
}

void GlMeshPass::useProgram(const Variant& v, const Variant*& current, const Mat4& viewProj,
                            const Vec3& cameraPos) {
    // current starts as null in each drawBatches(), so the first batch loads the new camera even
    // if the same program was used last frame.
    if (&v == current) return;
    // Each program keeps its uniforms: the frame's camera and light go in once per switch.
    current = &v;
    glUseProgram(v.program.id());
    glUniformMatrix4fv(v.uViewProj, 1, GL_FALSE, &viewProj[0][0]);
    glUniform3f(v.uLightDir, kLightDirection.x, kLightDirection.y, kLightDirection.z);
    glUniform3f(v.uCameraPos, cameraPos.x, cameraPos.y, cameraPos.z);
}

void GlMeshPass::useVariant(const Material& mat, const Variant*& current, const Mat4& viewProj,
                            const Vec3& cameraPos) {
    // The clamp keeps an out-of-range look inside variants_.
    const int look = std::clamp(static_cast<int>(mat.look()), 0, kLooks - 1);
    const bool pattern = mat.pattern() != MaterialPattern::None;
    const Variant& v = variants_[look][pattern ? 1 : 0];
    useProgram(v, current, viewProj, cameraPos);
    const Color& c = mat.color();
    // Set for every batch, not just on a program switch: two materials can share a variant and
    // differ in colour or pattern.
    glUniform4f(v.uColor, c.r, c.g, c.b, c.a);
    glUniform1i(v.uPattern, static_cast<int>(mat.pattern()));
}

void GlMeshPass::drawBatch(const Batch& batch) {
    const Item& head = items_[batch.first];
    glBindVertexArray(head.mesh->vao);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    const GLsizei stride = kInstanceFloats * sizeof(float);
    // The start of the batch is put into the attribute pointers, as the draw call itself takes no
    // first instance. For first = 10 the base is 10 * 80 = 800 bytes; the second matrix column
    // starts at 816 and the tint at 864. The pointers go into the bound vertex array and refer to
    // the buffer bound at that moment, so both binds come first.
    const std::size_t base = batch.first * kInstanceFloats * sizeof(float);
    for (GLuint k = 0; k < kInstanceAttribs; ++k)
        glVertexAttribPointer(kModelAttrib + k, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(base + k * 4 * sizeof(float)));
    const auto count = static_cast<GLsizei>(batch.last - batch.first);
    glDrawElementsInstanced(GL_TRIANGLES, head.mesh->indexCount, GL_UNSIGNED_INT, nullptr, count);
}

// Frees the GL objects of meshes that no longer exist, so it needs the context current. The
// last-mesh shortcut is cleared before its entry is erased, since meshFor() would otherwise read
// through a dangling pointer.
void GlMeshPass::collectGarbage() {
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (it->second.source.expired()) {
            if (lastGpu_ == &it->second) {
                lastGpu_ = nullptr;
                lastMesh_ = nullptr;
            }
            release(it->second);
            it = meshes_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace bd
