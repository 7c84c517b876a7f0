// The floor for the game's start-up time: a program that only opens an SDL2 window with a GL
// context (the same requests as the window mode: 3.3 core, else ES 3.0), clears it, presents one
// frame and exits. It prints two times to that first presented frame:
//   from process start: the kernel's start time of this process (/proc/self/stat field 22, in
//                       clock ticks since boot, so 10 ms steps at the usual 100 ticks a second)
//                       against CLOCK_BOOTTIME at the frame; it includes loading the program and
//                       its libraries;
//   from main():        a steady clock read first thing in main(), to the frame;
// and the steady clock (CLOCK_MONOTONIC) at the frame, for bench_first_frame_ab, which compares
// it with the time it spawned the process.
// Run with SDL_VIDEODRIVER=offscreen to measure without a display. Exit code 1 if no window opens.
#include <SDL.h>
#include <epoxy/gl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Seconds since boot at which this process started; negative when /proc cannot tell.
double processStartSinceBoot() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) is in parentheses and may hold spaces: count from after it.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 3 is the first after the name; the start time is field 22.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return -1.0;
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? std::stod(field) / static_cast<double>(ticks) : -1.0;
}

double bootClockNow() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

SDL_Window* openWindow(SDL_GLContext& context) {
    const int profiles[2][3] = {{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3}, {SDL_GL_CONTEXT_PROFILE_ES, 3, 0}};
    for (const auto& p : profiles) {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, p[0]);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, p[1]);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, p[2]);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_Window* window = SDL_CreateWindow("first frame", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                              540, 960, SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window) continue;
        context = SDL_GL_CreateContext(window);
        if (context) return window;
        SDL_DestroyWindow(window);
    }
    return nullptr;
}

}  // namespace

int main() {
    const auto mainEntry = std::chrono::steady_clock::now();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL video does not start: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext context = nullptr;
    SDL_Window* window = openWindow(context);
    if (!window) {
        std::fprintf(stderr, "no GL window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    glClearColor(0.08f, 0.08f, 0.12f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    glFinish();  // the frame is really there, not just queued
    const double atFrame = bootClockNow();
    const auto frame = std::chrono::steady_clock::now();

    const double start = processStartSinceBoot();
    const double fromMain = std::chrono::duration<double, std::milli>(frame - mainEntry).count();
    const long long presentedAtNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(frame.time_since_epoch()).count();
    std::printf(
        "{\"driver\":\"%s\",\"renderer\":\"%s\",\"fromProcessStartMs\":%.0f,\"fromMainMs\":%.1f,"
        "\"presentedAtNs\":%lld}\n",
        SDL_GetCurrentVideoDriver(), reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
        start >= 0.0 ? (atFrame - start) * 1000.0 : -1.0, fromMain, presentedAtNs);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
