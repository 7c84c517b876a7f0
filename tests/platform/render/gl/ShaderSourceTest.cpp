// The numbers the shaders share with the code: every shader source handed to GL names each member
// of the enums it tests in its preamble with the member's own value, and its vertex attributes'
// locations; its body compares the sent numbers only with those names and places attributes only
// by name, never by a bare number.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/render/Material.h"
#include "platform/render/gl/GlDebugLines.h"
#include "platform/render/gl/GlMeshPass.h"
#include "platform/render/gl/GlParticlePass.h"
#include "platform/render/gl/GlUiPass.h"
#include "platform/render/gl/ParticleSimulator.h"
#include "platform/render/gl/ShaderSource.h"
#include "platform/ui/Image.h"

using namespace bd;

namespace {

struct Parsed {
    std::string firstLine;
    std::map<std::string, int> defines;  // from the lines before the body
    std::string body;                    // everything after the last leading #define
};

Parsed parse(const std::string& source) {
    Parsed p;
    std::size_t at = source.find('\n');
    p.firstLine = source.substr(0, at);
    static const std::regex kDefine(R"(#define ([A-Z_0-9]+) (-?[0-9]+))");
    while (at != std::string::npos) {
        const std::size_t next = source.find('\n', at + 1);
        const std::string line = source.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        std::smatch m;
        if (!std::regex_match(line, m, kDefine)) break;
        EXPECT_EQ(p.defines.count(m[1].str()), 0u) << m[1] << " is defined twice";
        p.defines[m[1].str()] = std::stoi(m[2].str());
        at = next;
    }
    p.body = at == std::string::npos ? "" : source.substr(at + 1);
    return p;
}

struct Named {
    const char* name;
    int value;
};

template <typename Enum>
Named named(const char* name, Enum member) {
    return {name, static_cast<int>(member)};
}

struct SourceCase {
    std::string label;
    std::string source;
    std::vector<Named> expected;        // each name with the enum value the code sends for it
                                        // (ATTR_ names, the attribute locations, come besides)
    std::vector<std::string> switches;  // the GLSL variables that carry those values
};

std::vector<Named> uiNames() {
    return {named("SHAPE_RECT", UiShape::Rect),
            named("SHAPE_ROUNDED", UiShape::Rounded),
            named("SHAPE_CIRCLE", UiShape::Circle),
            named("SHAPE_RING", UiShape::Ring),
            named("SHAPE_PAUSE", UiShape::Pause),
            named("SHAPE_PLAY", UiShape::Play),
            named("SHAPE_OK", UiShape::Ok),
            named("SHAPE_TRY_AGAIN", UiShape::TryAgain),
            named("SHAPE_GEAR", UiShape::Gear),
            named("SHAPE_BAR", UiShape::Bar),
            named("SHAPE_GLYPH", UiShape::Glyph),
            named("FILL_NONE", FillMethod::None),
            named("FILL_HORIZONTAL", FillMethod::Horizontal),
            named("FILL_RADIAL_360", FillMethod::Radial360)};
}

std::vector<Named> meshNames(MaterialLook look, bool pattern) {
    return {named("LOOK_LIT", MaterialLook::Lit),
            named("LOOK_UNLIT", MaterialLook::Unlit),
            named("LOOK_VERTEX_COLOR", MaterialLook::VertexColor),
            named("PATTERN_NONE", MaterialPattern::None),
            named("PATTERN_STRIPES", MaterialPattern::Stripes),
            named("PATTERN_DOTS", MaterialPattern::Dots),
            named("LOOK", look),
            {"PATTERN", pattern ? 1 : 0}};
}

std::vector<Named> particleNames() {
    using Shape = ParticleSimulator::Shape;
    return {named("SHAPE_DISC", Shape::Disc), named("SHAPE_CHUNK", Shape::Chunk),
            named("SHAPE_SPARK", Shape::Spark)};
}

std::vector<SourceCase> allSources() {
    std::vector<SourceCase> cases;
    const std::vector<std::string> ui = {"shape", "method"};
    cases.push_back({"ui vertex", GlUiPass::vertexShaderSource(), uiNames(), ui});
    cases.push_back({"ui fragment", GlUiPass::fragmentShaderSource(), uiNames(), ui});
    const MaterialLook looks[] = {MaterialLook::Lit, MaterialLook::Unlit, MaterialLook::VertexColor};
    static_assert(std::size(looks) == GlMeshPass::kLooks);
    const std::vector<std::string> mesh = {"LOOK", "uPattern"};
    for (const MaterialLook look : looks) {
        for (const bool pattern : {false, true}) {
            const std::string variant =
                " " + std::to_string(static_cast<int>(look)) + "/" + std::to_string(pattern ? 1 : 0);
            cases.push_back({"mesh vertex" + variant, GlMeshPass::vertexShaderSource(look, pattern),
                             meshNames(look, pattern), mesh});
            cases.push_back({"mesh fragment" + variant, GlMeshPass::fragmentShaderSource(look, pattern),
                             meshNames(look, pattern), mesh});
        }
    }
    const std::vector<std::string> particles = {"shape", "vShape"};
    cases.push_back({"particle vertex", GlParticlePass::vertexShaderSource(), particleNames(), particles});
    cases.push_back(
        {"particle fragment", GlParticlePass::fragmentShaderSource(), particleNames(), particles});
    cases.push_back({"debug lines vertex", GlDebugLines::vertexShaderSource(), {}, {}});
    cases.push_back({"debug lines fragment", GlDebugLines::fragmentShaderSource(), {}, {}});
    return cases;
}

TEST(ShaderSource, PreambleStartsWithTheVersionAndDefinesEachConstantInOrder) {
    EXPECT_EQ(shaderPreamble({}), "#version 300 es\n");
    EXPECT_EQ(shaderSource({{"A", 3}, {"B_C", -1}}, "void main() {}\n"),
              "#version 300 es\n#define A 3\n#define B_C -1\nvoid main() {}\n");
}

TEST(ShaderSource, EverySourceNamesItsEnumValuesAndTestsNoBareNumber) {
    for (const SourceCase& c : allSources()) {
        SCOPED_TRACE(c.label);
        const Parsed p = parse(c.source);
        // GLSL ES wants the version line first, on both desktop GL and WebGL2.
        EXPECT_EQ(p.firstLine, "#version 300 es");
        for (const Named& n : c.expected) {
            const auto it = p.defines.find(n.name);
            ASSERT_NE(it, p.defines.end()) << n.name << " is not defined";
            EXPECT_EQ(it->second, n.value) << n.name;
        }
        // No name the body uses is left undefined, and none is defined that the code does not send.
        static const std::regex kConstantName(R"(\b(SHAPE|FILL|LOOK|PATTERN|ATTR)_[A-Z_0-9]+\b)");
        for (auto it = std::sregex_iterator(p.body.begin(), p.body.end(), kConstantName);
             it != std::sregex_iterator(); ++it)
            EXPECT_EQ(p.defines.count(it->str()), 1u) << it->str() << " is used but not defined";
        std::set<std::string> expectedNames;
        for (const Named& n : c.expected) expectedNames.insert(n.name);
        std::set<int> locations;
        for (const auto& [name, value] : p.defines) {
            if (name.rfind("ATTR_", 0) == 0) {
                EXPECT_GE(value, 0) << name;
                EXPECT_TRUE(locations.insert(value).second) << name << " shares its location";
            } else {
                EXPECT_EQ(expectedNames.count(name), 1u) << name << " is defined but not checked here";
            }
        }
        // Each attribute is placed by a name that code binds.
        static const std::regex kBareLocation(R"(location\s*=\s*[0-9])");
        EXPECT_FALSE(std::regex_search(p.body, kBareLocation)) << "an attribute has a bare location";
        static const std::regex kLocation(R"(location\s*=\s*(\w+))");
        for (auto it = std::sregex_iterator(p.body.begin(), p.body.end(), kLocation);
             it != std::sregex_iterator(); ++it)
            EXPECT_EQ((*it)[1].str().rfind("ATTR_", 0), 0u) << (*it)[1].str();
        // A switch compared with a number literal would silently go wrong when the enum changes.
        for (const std::string& var : c.switches) {
            const std::regex bare("\\b" + var + R"(\s*(==|!=|<|>|<=|>=)\s*[0-9])");
            EXPECT_FALSE(std::regex_search(p.body, bare)) << var << " is compared with a bare number";
        }
    }
}

TEST(ShaderSource, EveryUiShapeAndFillMethodHasItsOwnName) {
    // Members are consecutive from 0: the shader names each value once.
    const Parsed p = parse(GlUiPass::fragmentShaderSource());
    std::set<int> shapes, fills;
    for (const auto& [name, value] : p.defines) {
        if (name.rfind("SHAPE_", 0) == 0) {
            EXPECT_TRUE(shapes.insert(value).second) << name;
        } else if (name.rfind("FILL_", 0) == 0) {
            EXPECT_TRUE(fills.insert(value).second) << name;
        }
    }
    for (int v = 0; v <= static_cast<int>(UiShape::Glyph); ++v) EXPECT_EQ(shapes.count(v), 1u) << v;
    for (int v = 0; v <= static_cast<int>(FillMethod::Radial360); ++v) EXPECT_EQ(fills.count(v), 1u) << v;
}

}  // namespace
