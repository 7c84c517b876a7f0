// The fill floor of a window frame: the least a frame of this game can cost on a given GL, a clear
// and one full-screen quad with a vertical colour gradient (sky blue at the top, warm at the
// bottom, as the game's backdrop). Drawn into whatever framebuffer is bound, in the GL context
// current when it was made: bench_fill_floor's own window, or the game's, between its frames.
#pragma once

#include <epoxy/gl.h>

namespace bench {

class FillFloor {
  public:
    // Compiles its shader for the current context (ES 3.0 or 3.3 core); false when it does not link.
    bool make();
    ~FillFloor();
    // One floor frame's drawing, at this drawable size; leaves no program or vertex array bound.
    void draw(int width, int height) const;

  private:
    GLuint program_ = 0, vao_ = 0, vbo_ = 0;
};

}  // namespace bench
