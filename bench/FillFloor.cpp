/*
 * Fills the whole viewport with one colour gradient, using about the smallest shader program that
 * can do it. make() builds the program and the vertex data, draw() clears and paints with them,
 * and the destructor releases them. All three need the same GL context to be current, and draw()
 * needs a make() that returned true.
 */
#include "bench/FillFloor.h"

#include <cstring>

namespace bench {

namespace {

// The header is a separate first part because #version must lead the source; the body is shared by
// desktop GL and ES. A failed compile is not reported here but shows up as a failed link in
// make().
GLuint compile(GLenum type, const char* body, bool es) {
    const char* header = es ? "#version 300 es\nprecision mediump float;\n" : "#version 330 core\n";
    const char* parts[2] = {header, body};
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    return shader;
}

}  // namespace

bool FillFloor::make() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const bool es = version && std::strstr(version, "OpenGL ES");
    program_ = glCreateProgram();
    const GLuint vs = compile(GL_VERTEX_SHADER,
                              "layout(location = 0) in vec2 pos;\n"
                              "layout(location = 1) in vec3 color;\n"
                              "out vec3 vColor;\n"
                              "void main() { vColor = color; gl_Position = vec4(pos, 0.0, 1.0); }\n",
                              es);
    const GLuint fs = compile(GL_FRAGMENT_SHADER,
                              "in vec3 vColor;\n"
                              "out vec4 outColor;\n"
                              "void main() { outColor = vec4(vColor, 1.0); }\n",
                              es);
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    // Attached shaders are only marked for deletion; they go when the program does.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) return false;
    // Each vertex is x, y, r, g, b: a stride of 20 bytes, with the colour starting at byte 8. The
    // order suits a triangle strip.
    const float quad[] = {-1.f, -1.f, 0.99f, 0.74f, 0.62f, 1.f, -1.f, 0.99f, 0.74f, 0.62f,
                          -1.f, 1.f,  0.70f, 0.87f, 1.f,   1.f, 1.f,  0.70f, 0.87f, 1.f};
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

FillFloor::~FillFloor() {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (program_) glDeleteProgram(program_);
}

void FillFloor::draw(int width, int height) const {
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // glClear obeys the depth mask, so depth would stay uncleared with it off.
    glDepthMask(GL_TRUE);
    glClearColor(0.08f, 0.08f, 0.12f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(program_);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace bench
