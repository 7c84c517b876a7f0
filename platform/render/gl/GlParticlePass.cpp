/*
 * Packs the simulator's live particles into one instance array per frame and lets the vertex
 * shader expand each entry into a quad. init() builds the program, records both vertex buffers in
 * the vertex array object and sets ready_, without which draw() does nothing. draw() fills the
 * array on the CPU, grows the instance buffer when it is too small, uploads and issues a single
 * call. The nine-float layout is written by draw() and described by init()'s attribute offsets, so
 * the two must change together.
 */
#include "platform/render/gl/GlParticlePass.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "platform/render/Camera.h"
#include "platform/render/gl/ParticleSimulator.h"
#include "platform/render/gl/RenderStats.h"
#include "platform/render/gl/ShaderSource.h"

namespace bd {

namespace {

// Per particle: centre and size, colour, shape.
constexpr int kInstanceFloats = 4 + 4 + 1;

// Vertex attribute locations, named in the shaders' preamble: the quad's corner, then per particle.
enum Attribute : GLuint { kCornerAttrib, kCentreSizeAttrib, kColorAttrib, kShapeAttrib };

// Corners run from -0.5 to 0.5, so the size is the quad's full edge length in world units;
// doubling them gives the fragment shader coordinates from -1 to 1.
const char* kVertexShader = R"(
precision highp float;
layout(location = ATTR_CORNER) in vec2 aCorner;
layout(location = ATTR_CENTRE_SIZE) in vec4 aCentreSize;
layout(location = ATTR_COLOR) in vec4 aColor;
layout(location = ATTR_SHAPE) in float aShape;
uniform mat4 uViewProj;
uniform vec3 uRight;
uniform vec3 uUp;
out vec2 vUv;
out vec4 vColor;
out float vShape;
void main() {
    vec3 world = aCentreSize.xyz + (aCorner.x * uRight + aCorner.y * uUp) * aCentreSize.w;
    vUv = aCorner * 2.0;
    vColor = aColor;
    vShape = aShape;
    gl_Position = uViewProj * vec4(world, 1.0);
}
)";

// Coverage multiplies the particle's alpha. A disc is solid to radius 0.45 and fades out at 1,
// where the circle touches the quad's edges. A spark is a four-pointed star with a round glow: at
// (0.5, 0) it gives 1 - 0 - 0.3 = 0.7, while at (0.5, 0.5) the sum falls below zero and the pixel
// is discarded.
const char* kFragmentShader = R"(
precision highp float;
in vec2 vUv;
in vec4 vColor;
in float vShape;
out vec4 fragColor;
void main() {
    int shape = int(vShape + 0.5);
    float coverage;
    if (shape == SHAPE_DISC) {
        coverage = 1.0 - smoothstep(0.45, 1.0, length(vUv));
    } else if (shape == SHAPE_CHUNK) {
        coverage = 1.0;
    } else {  // SHAPE_SPARK
        vec2 a = abs(vUv);
        coverage = clamp(1.0 - 3.0 * min(a.x, a.y) - 0.6 * max(a.x, a.y), 0.0, 1.0) +
                   (1.0 - smoothstep(0.0, 0.35, length(vUv)));
        coverage = clamp(coverage, 0.0, 1.0);
    }
    if (coverage <= 0.0) discard;
    fragColor = vec4(vColor.rgb, vColor.a * coverage);
}
)";

// The names the shaders use: the attribute locations init() binds, and the shapes draw() writes
// for each particle that the fragment shader tests.
std::string withParticleConstants(std::string_view body) {
    using C = ShaderConstant;
    using Shape = ParticleSimulator::Shape;
    // The numbers come from the same enums the C++ side uses, so a reordered enum stays in step
    // with the shader text.
    return shaderSource({C::of("ATTR_CORNER", kCornerAttrib), C::of("ATTR_CENTRE_SIZE", kCentreSizeAttrib),
                         C::of("ATTR_COLOR", kColorAttrib), C::of("ATTR_SHAPE", kShapeAttrib),
                         C::of("SHAPE_DISC", Shape::Disc), C::of("SHAPE_CHUNK", Shape::Chunk),
                         C::of("SHAPE_SPARK", Shape::Spark)},
                        body);
}

}  // namespace

std::string GlParticlePass::vertexShaderSource() {
    return withParticleConstants(kVertexShader);
}

std::string GlParticlePass::fragmentShaderSource() {
    return withParticleConstants(kFragmentShader);
}

bool GlParticlePass::init() {
    if (!program_.build("particles", vertexShaderSource().c_str(), fragmentShaderSource().c_str()))
        return false;
    uViewProj_ = program_.uniform("uViewProj");
    uRight_ = program_.uniform("uRight");
    uUp_ = program_.uniform("uUp");
    // Lower left, lower right, upper left, upper right: the order a four-vertex triangle strip
    // needs to fill the square.
    const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &cornerVbo_);
    glGenBuffers(1, &instanceVbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, cornerVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(kCornerAttrib);
    glVertexAttribPointer(kCornerAttrib, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    // glVertexAttribPointer records the buffer bound at that moment, so the instance buffer must
    // be bound before the three per-particle attributes are described. It has no storage yet;
    // draw() allocates it.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    const GLsizei stride = kInstanceFloats * sizeof(float);
    glEnableVertexAttribArray(kCentreSizeAttrib);
    glVertexAttribPointer(kCentreSizeAttrib, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(kColorAttrib);
    glVertexAttribPointer(kColorAttrib, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(4 * sizeof(float)));
    glEnableVertexAttribArray(kShapeAttrib);
    glVertexAttribPointer(kShapeAttrib, 1, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(8 * sizeof(float)));
    // A divisor of 1 advances these once per particle, while the corner keeps the default 0 and
    // advances per vertex.
    for (GLuint k : {kCentreSizeAttrib, kColorAttrib, kShapeAttrib}) glVertexAttribDivisor(k, 1);
    glBindVertexArray(0);
    instanceData_.reserve(ParticleSimulator::kDefaultCapacity * kInstanceFloats);
    ready_ = true;
    return true;
}

void GlParticlePass::shutdown() {
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (cornerVbo_) glDeleteBuffers(1, &cornerVbo_);
    if (instanceVbo_) glDeleteBuffers(1, &instanceVbo_);
    vao_ = cornerVbo_ = instanceVbo_ = 0;
    // The next buffer starts without storage, so a stale capacity would make draw() skip the
    // allocation and write into nothing.
    instanceCapacity_ = 0;
    program_.destroy();
    ready_ = false;
}

void GlParticlePass::draw(const ParticleSimulator& sim, const Camera& camera, RenderStats& stats) {
    if (!ready_ || sim.count() == 0) return;
    // Sized for every live particle; skipped ones leave unused space at the end, which is not
    // uploaded.
    instanceData_.resize(sim.count() * kInstanceFloats);
    float* out = instanceData_.data();
    int drawn = 0;
    for (const ParticleSimulator::Particle& p : sim.particles()) {
        const float alpha = ParticleSimulator::drawAlpha(p);
        const float size = ParticleSimulator::drawSize(p);
        // Invisible particles take no slot: `out` moves on only after a write, so the kept ones
        // stay contiguous.
        if (alpha <= 0.f || size <= 0.f) continue;
        out[0] = p.position.x, out[1] = p.position.y, out[2] = p.position.z, out[3] = size;
        out[4] = p.color.r, out[5] = p.color.g, out[6] = p.color.b, out[7] = alpha;
        out[8] = static_cast<float>(p.shape);
        out += kInstanceFloats;
        ++drawn;
    }
    if (drawn == 0) return;
    const std::size_t bytes = static_cast<std::size_t>(drawn) * kInstanceFloats * sizeof(float);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // At least doubling keeps reallocations rare: with room for 100 particles (3600 bytes), 101
    // need 3636 and the buffer grows to 7200.
    if (bytes > instanceCapacity_) {
        instanceCapacity_ = std::max(bytes, instanceCapacity_ * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity_), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), instanceData_.data());

    glUseProgram(program_.id());
    const Mat4 viewProj = camera.viewProjectionMatrix();
    const Quat r = camera.rotation();
    // The camera's own right and up axes in world space; quads spanned by them lie parallel to the
    // view plane.
    const Vec3 right = r * Vec3(1.f, 0.f, 0.f);
    const Vec3 up = r * Vec3(0.f, 1.f, 0.f);
    glUniformMatrix4fv(uViewProj_, 1, GL_FALSE, &viewProj[0][0]);
    glUniform3f(uRight_, right.x, right.y, right.z);
    glUniform3f(uUp_, up.x, up.y, up.z);
    glEnable(GL_DEPTH_TEST);
    // Particles are not sorted, so writing depth would let a near one cut out those drawn after
    // it.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that the target's alpha builds up correctly: 0.5 over an opaque
    // pixel gives 0.5 + 0.5 = 1, where the colour factors would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(vao_);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, drawn);
    glBindVertexArray(0);
    // The depth mask also governs depth clears, so it is switched back on for whatever draws next.
    glDepthMask(GL_TRUE);
    ++stats.drawCalls;
    stats.particles += drawn;
}

}  // namespace bd
