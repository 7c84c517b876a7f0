// The game in a window: the default mode of the binary (play with mouse, touch and keys) and
// 'beltdrop shot' (the same play scene on the offscreen video driver, a fixed number of frames
// of a fixed frame time, then the last frame saved as a PNG), and 'beltdrop sandbox' (the
// developer sandbox, in a window or offscreen like the shot).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

#include "app/PlayScene.h"
#include "app/SandboxScene.h"

struct Replay;
namespace bd {
class GlDebugLines;
class WindowApp;
}  // namespace bd

struct WindowRunOptions {
    bool autoplay = false;
    std::uint64_t seed = 1;
    std::string dataDir;
    std::string apiUri, apiKey;
    OfferMode offer = OfferMode::Complete;
    std::string levelFile;          // a level text in place of the built-in one (empty: none)
    int width = 540, height = 960;  // window size
    // Window mode only: stop after this many frames and print the run's summary (0: play on),
    // and run every frame as exactly 1/60 s of game time instead of the real frame time.
    long long frames = 0;
    bool fixedStep = false;
    std::string recordFile;  // write the run's replay here when it ends (empty: none)
    // Window mode with fixedStep: engine frames run for every frame drawn (tests' long runs).
    int framesPerDraw = 1;
    // Window mode: the running state digest of every frame to this file, as 'sim --hash-out'
    // writes it (empty: none).
    std::string hashFile;
    // Window mode: open the daily challenge's screen at start; with autoplay, play it (once).
    bool daily = false;
    // Set by the window itself for the games it starts: the daily challenge's own game (its
    // day), or the player's game coming back to the daily screen after it.
    int dailyDay = 0;
    bool openDaily = false;
    // The ghost of the level's best run (PlaySceneOptions::ghost): the game's window mode turns
    // it on; tests and the shot leave it off.
    bool ghost = false;
};

struct ShotOptions : WindowRunOptions {
    std::string out;   // PNG file to write
    int frames = 240;  // frames of 1/60 s before the picture is taken (the level loads within 3 s)
    // When main() began, for the start-up time in the summary (unset: counted from runShot).
    std::chrono::steady_clock::time_point mainEntry{};
};

struct IconOptions {
    std::string out;  // PNG file to write
    int size = 512;   // square, pixels
    bool maskable = false;
};

struct SandboxOptions {
    int width = 540, height = 960;  // window size
    // Frames of 1/60 s to run offscreen before the summary (and the picture); 0: an interactive
    // window until it is closed (or kDefaultSandboxFrames when a picture is asked for).
    int frames = 0;
    std::string shot;     // PNG file for the last frame of an offscreen run (empty: none)
    std::string dataDir;  // the save store's folder (nothing is saved; default: the per-user folder)
};

struct WindowCommand {
    static constexpr const char* kSandboxSummary = "the developer sandbox: the developer behaviours at work";
    static constexpr const char* kSandboxHelp =
        "Opens a window on a small developer scene: an orthographic camera fitted by a\n"
        "ViewportHandler with its outline drawn (F2 switches the debug lines), a pointer probe that\n"
        "logs Mouse X, a walker on a trampoline (Left/Right or A/D) and a block that a falling ball\n"
        "breaks into pieces (Space drops it again). With --frames N (or --shot FILE.png) it runs N\n"
        "frames of 1/60 s on SDL's offscreen video driver instead (a set SDL_VIDEODRIVER is used),\n"
        "writes the last frame to FILE.png when asked, and prints one JSON object on stdout:\n"
        "  {\"out\",\"width\",\"height\",\"frames\",\"drawCalls\",\"debugLineSegments\",\n"
        "   \"blockBroken\",\"pieces\"}\n"
        "Exit code 0, or 1 when no GL window opens or the file cannot be written.";
    static constexpr int kDefaultSandboxFrames = 300;

    static constexpr const char* kIconSummary = "draw the home-screen icon with the game's renderer";
    static constexpr const char* kIconHelp =
        "Draws the web app's home-screen icon offscreen with the game's renderer: the ball over a\n"
        "bar with a hole, in the game's blocks and sky, no text, SIZE x SIZE pixels. --maskable keeps\n"
        "everything inside the central circle a launcher's mask leaves. Exit code 0, or 1 when no\n"
        "window or file could be made.";
    static int runIcon(const IconOptions& options);
    static constexpr const char* kShotSummary = "run the game offscreen and save a frame as a PNG";
    static constexpr const char* kShotHelp =
        "Runs the real play scene on SDL's offscreen video driver (no display needed; a set\n"
        "SDL_VIDEODRIVER is used instead) for --frames frames of 1/60 s, then writes the last frame\n"
        "to --out as a PNG. Without sound. Prints one JSON object on stdout:\n"
        "  {\"out\",\"width\",\"height\",\"frames\",\"drawCalls\",\"meshInstances\",\"uiQuads\",\n"
        "   \"firstFrameMs\":{\"fromProcessStart\",\"fromMain\"},\"firstSceneFrameMs\":{...}}\n"
        "firstFrameMs is the start-up time to the first presented frame (the launch frame in the\n"
        "sky colour, shown before the shaders and the scene are built), firstSceneFrameMs to the\n"
        "first frame drawn from the game's scene: each from the kernel's start of the process\n"
        "(10 ms steps; -1 when unknown) and from the start of main().\n"
        "--record FILE writes the run's replay (see 'beltdrop replay --help'). --level-file,\n"
        "--api-uri and --api-key are the sim command's.\n"
        "Exit code 0, 1 when no GL window opens, a file cannot be written or the --level-file does\n"
        "not read, or 3 when the API address or key (--api-uri, --api-key, BELTDROP_API_URI,\n"
        "BELTDROP_API_KEY) cannot be used as given.";

    // Parses "WxH" (both 16..8192); false when it is not that.
    static bool parseSize(const std::string& text, int& width, int& height);

    // The window mode; returns the process exit code (1 when no window opens). A run with
    // options.frames prints its summary to `out` when it ends.
    static int runWindow(const WindowRunOptions& options, std::ostream& out);
    static int runShot(const ShotOptions& options, std::ostream& out);
    static int runSandbox(const SandboxOptions& options, std::ostream& out);
    // beltdrop replay --window: the recorded run in a window of its screen's size, each frame with
    // its recorded time step and paced to it, the window's own events not reaching the game.
    static int playReplay(const Replay& replay, const std::string& levelText,
                          const std::filesystem::path& folder, std::ostream& out);

    // The window's debug lines, switched by F2: while on, every frame hands the outline of each
    // live ViewportHandler to the renderer, which draws them over the picture.
    struct DebugLines {
        bool on = false;
        // Refills the renderer's list with the outlines of the scene's handlers (empties it
        // while off).
        void feed(const bd::Scene& scene, bd::GlDebugLines& lines) const;
        // Feeds the window's renderer at the end of every engine frame, before it is drawn. This
        // object must outlive the engine's frames.
        void install(bd::Engine& engine, bd::WindowApp& app);
    };

    // The play scene in an open window with the window mode's input: typed text, backspaces and
    // Enter for the tuning panel's fields, F1 for the panel, F2 for `lines` (may be null), Space
    // and Enter for a screen's main control, Esc, and the keyboard drag.
    static PlayScene buildPlay(bd::Engine& engine, bd::WindowApp& app, const WindowRunOptions& options,
                               bool devPanel, DebugLines* lines);
    // The sandbox in an open window: F2 switches `lines`, which start on.
    static SandboxScene buildSandbox(bd::Engine& engine, bd::WindowApp& app, DebugLines& lines);
};
