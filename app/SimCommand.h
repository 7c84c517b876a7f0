// beltdrop sim: runs the real play scene headless at a fixed 1/60 s frame time, as fast as the
// machine allows (or paced to the wall clock), and prints a JSON summary of the run.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "app/PlayScene.h"

struct SimOptions {
    bool autoplay = false;
    int levels = 0;        // stop after this many passed levels (0: no limit)
    long long frames = 0;  // stop after this many frames (0: the default cap)
    std::uint64_t seed = 1;
    std::string dataDir;
    OfferMode offer = OfferMode::Complete;
    std::string levelFile;  // a level text in place of the built-in one
    std::string apiUri, apiKey;
    bool realtime = false;
    int width = 540, height = 960;  // screen size the play scene is laid out for
    std::string hashFile;           // --hash-out: the running state digest of every frame (RunHash.h)
};

struct SimCommand {
    static constexpr const char* kSummary = "run the game headless and print a JSON summary";
    static constexpr const char* kHelp =
        "Runs the real play scene without a window at a fixed frame time of 1/60 s. With --autoplay\n"
        "the autopilot plays through the pointer, as a person would. The run stops after --levels\n"
        "passed levels or --frames frames (without either, after 10 minutes of game time).\n"
        "Prints one JSON object on stdout:\n"
        "  {\"frames\",\"gameSeconds\",\"levelsPassed\",\"deaths\",\"secondChances\",\"restarts\",\n"
        "   \"score\",\"bestScore\",\"levelIndex\",\"difficulty\"}\n"
        "With --hash-out FILE it also writes the run's state digest after every frame to FILE,\n"
        "8 bytes per frame, least significant byte first: two runs of the same seed, level text\n"
        "and input write the same bytes on every build, and the first 8-byte word that differs\n"
        "names the frame where two runs parted.\n"
        "The game's log goes to stderr. Exit code 0, 1 when the game could not run (for example\n"
        "a --level-file that does not load, or a --hash-out file that cannot be written), or 3 when the API "
        "address or key (flag or environment)\n"
        "cannot be used as given: not an http or https URL, a malformed one, control characters or\n"
        "line breaks; the message on stderr names the setting.";
    static constexpr long long kDefaultFrameCap = 60LL * 60 * 10;

    static int run(const SimOptions& options, std::ostream& out);
};
