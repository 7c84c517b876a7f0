/*
 * Compiles two shader stages, links them and keeps the resulting program id only when every step
 * succeeded. build() starts from an empty state and removes its intermediate GL objects on each
 * failure path, so id_ is either a linked program or 0.
 */
#include "platform/render/gl/GlProgram.h"

#include <epoxy/gl.h>

#include <string>

#include "platform/core/Log.h"

namespace bd {

namespace {

std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating zero and is 0 when there is no log, so at least
    // one character is kept and trailing zeros and newlines are trimmed afterwards.
    std::string text(static_cast<std::size_t>(length > 1 ? length : 1), '\0');
    if (isProgram)
        glGetProgramInfoLog(object, length, nullptr, text.data());
    else
        glGetShaderInfoLog(object, length, nullptr, text.data());
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text;
}

GLuint compile(const char* name, GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The log belongs to the shader object, so it has to be read before the delete below.
        Log::error(std::string("GlProgram ") + name + ": " +
                   (stage == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                   " shader does not compile: " + infoLog(shader, false));
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// GL objects need their context to be deleted; owners call destroy() while it is current, and a
// program left over when the context ends goes with the context.
GlProgram::~GlProgram() = default;

bool GlProgram::build(const char* name, const char* vertexSource, const char* fragmentSource) {
    destroy();
    // Both stages are compiled before either result is tested, so one run reports the errors of
    // both.
    const GLuint vs = compile(name, GL_VERTEX_SHADER, vertexSource);
    const GLuint fs = compile(name, GL_FRAGMENT_SHADER, fragmentSource);
    if (vs == 0 || fs == 0) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here; GL frees them together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        Log::error(std::string("GlProgram ") + name + ": program does not link: " + infoLog(program, true));
        glDeleteProgram(program);
        return false;
    }
    id_ = program;
    return true;
}

void GlProgram::destroy() {
    if (id_ != 0) glDeleteProgram(id_);
    id_ = 0;
}

int GlProgram::uniform(const char* name) const {
    // GL silently ignores uniform writes to location -1, so callers may set a uniform the linker
    // removed.
    return id_ != 0 ? glGetUniformLocation(id_, name) : -1;
}

}  // namespace bd
