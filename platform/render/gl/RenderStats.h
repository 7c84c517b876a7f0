// What one drawn frame cost: draw calls and what went into them. The renderer fills it every
// frame; the benchmark and the tests read it (draw calls are the figure that instancing keeps
// small: one per mesh and material, however many blocks share them).
#pragma once

namespace bd {

struct RenderStats {
    int drawCalls = 0;       // every glDraw* call of the frame
    int meshBatches = 0;     // instanced mesh draws (one per mesh and material in view)
    int meshInstances = 0;   // mesh renderers drawn
    int meshCulled = 0;      // mesh renderers left out: wholly outside the camera's view
    int particles = 0;       // live particles drawn
    int uiQuads = 0;         // UI quads (images, slider parts, glyphs)
    int glyphs = 0;          // of those, text glyphs
    int textureUploads = 0;  // glyph atlas uploads (only when new glyphs were rasterised)
};

}  // namespace bd
