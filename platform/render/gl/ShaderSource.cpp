/*
 * Assembles shader text in one string, with #version first because GLSL ES 3.00 accepts nothing
 * ahead of it.
 */
#include "platform/render/gl/ShaderSource.h"

namespace bd {

std::string shaderPreamble(std::initializer_list<ShaderConstant> constants) {
    std::string text = "#version 300 es\n";
    for (const ShaderConstant& c : constants) {
        text += "#define ";
        text += c.name;
        text += ' ';
        text += std::to_string(c.value);
        // Keeps the body's first line out of the last #define.
        text += '\n';
    }
    return text;
}

std::string shaderSource(std::initializer_list<ShaderConstant> constants, std::string_view body) {
    std::string text = shaderPreamble(constants);
    text += body;
    return text;
}

}  // namespace bd
