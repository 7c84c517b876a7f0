// The game in a window: the default mode of the binary (play with mouse, touch and keys) and
// 'beltdrop shot' (the same play scene on the offscreen video driver, a fixed number of frames
// of a fixed frame time, then the last frame saved as a PNG).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "app/PlayScene.h"

struct WindowRunOptions {
    bool autoplay = false;
    std::uint64_t seed = 1;
    std::string dataDir;
    std::string apiUri, apiKey;
    OfferMode offer = OfferMode::Complete;
    int width = 540, height = 960;  // window size
};

struct ShotOptions : WindowRunOptions {
    std::string out;   // PNG file to write
    int frames = 240;  // frames of 1/60 s before the picture is taken (the level loads within 3 s)
};

struct WindowCommand {
    static constexpr const char* kShotSummary = "run the game offscreen and save a frame as a PNG";
    static constexpr const char* kShotHelp =
        "Runs the real play scene on SDL's offscreen video driver (no display needed; a set\n"
        "SDL_VIDEODRIVER is used instead) for --frames frames of 1/60 s, then writes the last frame\n"
        "to --out as a PNG. Without sound. Prints one JSON object on stdout:\n"
        "  {\"out\",\"width\",\"height\",\"frames\",\"drawCalls\",\"meshInstances\",\"uiQuads\"}\n"
        "Exit code 0, or 1 when no GL window opens or the file cannot be written.";

    // Parses "WxH" (both 16..8192); false when it is not that.
    static bool parseSize(const std::string& text, int& width, int& height);

    // The window mode; returns the process exit code (1 when no window opens).
    static int runWindow(const WindowRunOptions& options);
    static int runShot(const ShotOptions& options, std::ostream& out);
};
