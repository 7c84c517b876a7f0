// The smallest SDL2 + WebGL2 program built the way the game is: opens a window with a GL ES 3
// context, presents one cleared frame and notes when, for the first-frame benchmark's baseline.
#include <GLES3/gl3.h>
#include <SDL.h>
#include <emscripten.h>

namespace {
SDL_Window* window = nullptr;

void frame() {
    glClearColor(0.49f, 0.78f, 0.94f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    static bool noted = false;
    if (!noted) {
        noted = true;
        EM_ASM({
            if (window.__beltdrop) window.__beltdrop.firstFrameMs = performance.now();
        });
    }
}
}  // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    window = SDL_CreateWindow("probe", 0, 0, 360, 640,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    if (!window || !SDL_GL_CreateContext(window)) return 1;
    emscripten_set_main_loop(frame, 0, 1);
    return 0;
}
