// The fill floor of a window frame: the least a frame of this game can cost on a given GL. It
// opens the same window as the game (hidden, 540 × 960 unless told, 3.3 core else ES 3.0, no
// vsync) and per frame clears and draws one full-screen quad with a vertical colour gradient,
// presents and waits for the GL to finish (as the game's frame benchmarks do). Prints one JSON
// line with the median and the 95th percentile of the frame times in milliseconds.
//
// Usage: bench_fill_floor [FRAMES [WIDTH HEIGHT]]   (default 600 frames, after 60 unmeasured)
// Run with SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=2, as the bench report does.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/FillFloor.h"

namespace {

SDL_Window* openWindow(SDL_GLContext& context, int width, int height, bool& es) {
    const int profiles[2][3] = {{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3}, {SDL_GL_CONTEXT_PROFILE_ES, 3, 0}};
    for (const auto& p : profiles) {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, p[0]);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, p[1]);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, p[2]);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_Window* window = SDL_CreateWindow("fill floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                              width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) continue;
        context = SDL_GL_CreateContext(window);
        if (context) {
            es = p[0] == SDL_GL_CONTEXT_PROFILE_ES;
            return window;
        }
        SDL_DestroyWindow(window);
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    const int width = argc > 3 ? std::atoi(argv[2]) : 540, height = argc > 3 ? std::atoi(argv[3]) : 960;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL video does not start: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext context = nullptr;
    bool es = false;
    SDL_Window* window = openWindow(context, width, height, es);
    if (!window) {
        std::fprintf(stderr, "no GL window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    int drawW = 0, drawH = 0;
    SDL_GL_GetDrawableSize(window, &drawW, &drawH);

    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(frames));
    {
        bench::FillFloor floor;  // gone before the context
        if (!floor.make()) {
            std::fprintf(stderr, "the gradient shader does not link\n");
            return 1;
        }
        for (int i = -60; i < frames; ++i) {  // 60 frames of warm-up: the shader's first draws
            const auto start = std::chrono::steady_clock::now();
            floor.draw(drawW, drawH);
            SDL_GL_SwapWindow(window);
            glFinish();
            const auto end = std::chrono::steady_clock::now();
            if (i >= 0) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    std::printf(
        "{\"width\":%d,\"height\":%d,\"frames\":%d,\"medianMs\":%.3f,\"p95Ms\":%.3f,\"renderer\":\"%s\"}\n",
        drawW, drawH, frames, median, p95, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
