// Draws the particle simulator's live particles as camera-facing quads, all in one instanced
// draw call: soft discs, square chunks or twinkling sparks, depth-tested against the scene but
// not writing depth, alpha-blended.
#pragma once

#include <string>
#include <vector>

#include "platform/render/gl/GlProgram.h"

namespace bd {

class Camera;
class ParticleSimulator;
struct RenderStats;

class GlParticlePass {
  public:
    bool init();
    void shutdown();
    void draw(const ParticleSimulator& particles, const Camera& camera, RenderStats& stats);

    // The sources the program is built from, with the preamble that names the particle shapes.
    static std::string vertexShaderSource();
    static std::string fragmentShaderSource();

  private:
    GlProgram program_;
    int uViewProj_ = -1, uRight_ = -1, uUp_ = -1;
    unsigned vao_ = 0, cornerVbo_ = 0, instanceVbo_ = 0;
    std::size_t instanceCapacity_ = 0;
    std::vector<float> instanceData_;
    bool ready_ = false;
};

}  // namespace bd
