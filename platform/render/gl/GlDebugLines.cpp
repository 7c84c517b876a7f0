/*
 * Keeps line segments as pairs of coloured vertices in CPU memory and sends the whole list to one
 * vertex buffer each time it is drawn. Adding and clearing touch only the list, so it can be
 * filled before the GL objects exist and outlives their shutdown. Drawing does nothing until init
 * has succeeded.
 */
#include "platform/render/gl/GlDebugLines.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>

#include "platform/render/Camera.h"
#include "platform/render/gl/RenderStats.h"
#include "platform/render/gl/ShaderSource.h"

namespace bd {

namespace {

// Vertex attribute locations, named in the shaders' preamble.
enum Attribute : GLuint { kPositionAttrib, kColorAttrib };

const char* kVertexShader = R"(
precision highp float;
layout(location = ATTR_POSITION) in vec3 aPosition;
layout(location = ATTR_COLOR) in vec4 aColor;
uniform mat4 uViewProj;
out vec4 vColor;
void main() {
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPosition, 1.0);
}
)";

const char* kFragmentShader = R"(
precision highp float;
in vec4 vColor;
out vec4 fragColor;
void main() {
    fragColor = vColor;
}
)";

// The shaders get their locations from the same enum that init passes to glVertexAttribPointer, so
// the two sides cannot disagree.
std::string withLineConstants(std::string_view body) {
    using C = ShaderConstant;
    return shaderSource({C::of("ATTR_POSITION", kPositionAttrib), C::of("ATTR_COLOR", kColorAttrib)}, body);
}

}  // namespace

std::string GlDebugLines::vertexShaderSource() {
    return withLineConstants(kVertexShader);
}

std::string GlDebugLines::fragmentShaderSource() {
    return withLineConstants(kFragmentShader);
}

GlDebugLines::GlDebugLines(std::size_t capacity) {
    // Two vertices per segment: 256 segments reserve 512 vertices.
    vertices_.reserve(capacity * 2);
}

void GlDebugLines::add(const Vec3& from, const Vec3& to, const Color& color) {
    vertices_.push_back({from.x, from.y, from.z, color.r, color.g, color.b, color.a});
    vertices_.push_back({to.x, to.y, to.z, color.r, color.g, color.b, color.a});
}

bool GlDebugLines::init() {
    // Makes a repeated init start afresh, and leaves ready_ false if the build below fails.
    shutdown();
    if (!program_.build("debug lines", vertexShaderSource().c_str(), fragmentShaderSource().c_str()))
        return false;
    uViewProj_ = program_.uniform("uViewProj");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Seven floats make 28 bytes per vertex, with the colour starting at byte 12. The vertex array
    // records vbo_ as the source of both attributes, so draw may reallocate that buffer's storage
    // without setting them again.
    constexpr GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(kPositionAttrib);
    glVertexAttribPointer(kPositionAttrib, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(kColorAttrib);
    glVertexAttribPointer(kColorAttrib, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    ready_ = true;
    return true;
}

void GlDebugLines::shutdown() {
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    vao_ = vbo_ = 0;
    // The next buffer starts without storage; a stale size here would make draw skip the
    // allocation and write into nothing.
    gpuBytes_ = 0;
    program_.destroy();
    ready_ = false;
}

void GlDebugLines::draw(const Camera& camera, RenderStats& stats) {
    if (!ready_ || vertices_.empty() || !program_.valid()) return;
    const std::size_t bytes = vertices_.size() * sizeof(Vertex);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Grows at least twofold, so a slowly lengthening list seldom reallocates. After 100 segments
    // (5600 bytes), 101 need 5656 and get 11200.
    if (bytes > gpuBytes_) {
        gpuBytes_ = std::max(bytes, gpuBytes_ * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(gpuBytes_), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices_.data());

    glUseProgram(program_.id());
    const Mat4 viewProj = camera.viewProjectionMatrix();
    glUniformMatrix4fv(uViewProj_, 1, GL_FALSE, &viewProj[0][0]);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Alpha has its own source factor of one, so a line of alpha 0.5 over an opaque pixel leaves
    // 0.5 + 1 * 0.5 = 1; with GL_SRC_ALPHA it would leave 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(vao_);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices_.size()));
    glBindVertexArray(0);
    // Depth writes and the depth test are switched on again for later passes; blending stays on
    // and culling off.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    ++stats.drawCalls;
}

}  // namespace bd
