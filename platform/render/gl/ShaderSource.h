// Shader sources with the numbers they share with the code. A shader that branches on an enum of
// the C++ side (a UI shape, a fill method, a material look, a particle shape) gets one #define per
// enum member in its preamble, written from the enum's own value when the program is built, and
// its body tests only those names: renumbering an enum changes the shader with it. The preamble
// is the same for desktop GL and WebGL2 (both compile "#version 300 es").
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace bd {

// One #define of a shader's preamble: the name the shader uses and the value the code sends.
struct ShaderConstant {
    std::string_view name;
    int value;

    template <typename Enum>
    static constexpr ShaderConstant of(std::string_view name, Enum member) {
        return {name, static_cast<int>(member)};
    }
};

// "#version 300 es", then "#define NAME value" for each constant in order, each on its own line.
std::string shaderPreamble(std::initializer_list<ShaderConstant> constants);

// The preamble followed by the body.
std::string shaderSource(std::initializer_list<ShaderConstant> constants, std::string_view body);

}  // namespace bd
