// beltdrop sim: runs the real play scene headless at a fixed frame time (1/60 s, or 1/N s with
// --hz N), as fast as the machine allows (or paced to the wall clock), and prints a JSON summary
// of the run. The pointer comes from the autopilot, from a recorded pointer path (--pointer), or
// from nothing.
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
    int hz = 60;                    // frames per second of game time: every frame is 1/hz s
    std::string pointerFile;        // a pointer path (see PointerPath) played as the finger
    int width = 540, height = 960;  // screen size the play scene is laid out for
    std::string recordFile;         // write the run's replay here when it ends (empty: none)
    std::string hashFile;           // --hash-out: the running state digest of every frame (RunHash.h)
    // --daily DAY: one attempt at that day's challenge (its generated tower, or --level-file), as
    // the game plays it: the day's seed (unless --seed is given), a fresh save folder of its own,
    // no API traffic, no second chance; the run stops a second after the attempt ends.
    int dailyDay = 0;
    bool seedGiven = false;
    bool ghost = false;  // --ghost: the ghost of each level's best run in the scene
};

struct SimCommand {
    static constexpr const char* kSummary = "run the game headless and print a JSON summary";
    static constexpr const char* kHelp =
        "Runs the real play scene without a window at a fixed frame time of 1/60 s (--hz N: 1/N s).\n"
        "With --autoplay the autopilot plays through the pointer, as a person would. With --pointer\n"
        "FILE a recorded pointer path is the finger, one event a line: SECONDS down|move|up X Y,\n"
        "SECONDS from the first frame (never decreasing), X and Y in reference pixels of the default\n"
        "540 x 960 window, origin top-left, y down; '#' starts a comment line. Each frame takes the\n"
        "events whose time falls in it, through the same input layer as a window's touch events.\n"
        "The run stops after --levels passed levels or --frames frames (without either, after 10\n"
        "minutes of game time). Prints one JSON object on stdout:\n"
        "  {\"frames\",\"gameSeconds\",\"levelsPassed\",\"deaths\",\"secondChances\",\"restarts\",\n"
        "   \"score\",\"bestScore\",\"levelIndex\",\"difficulty\",\"barsSlide\"}\n"
        "barsSlide is the bars' total signed slide (right positive) in reference pixels of drag: a\n"
        "slow drag of N reference pixels slides them N.\n"
        "With --hash-out FILE it also writes the run's state digest after every frame to FILE,\n"
        "8 bytes per frame, least significant byte first: two runs of the same seed, level text\n"
        "and input write the same bytes on every build, and the first 8-byte word that differs\n"
        "names the frame where two runs parted.\n"
        "--record FILE writes the run's replay (see 'beltdrop replay --help') when it ends.\n"
        "--daily DAY plays one attempt at the daily challenge of DAY (yyyymmdd) as the game does:\n"
        "the day's tower (or --level-file) and seed, a fresh save folder, no API traffic and no\n"
        "second chance; the run stops a second after the attempt ends.\n"
        "The game's log goes to stderr. Exit code 0, 1 when the game could not run (for example\n"
        "a --level-file that does not load, a --pointer file that does not read, or a --record or "
        "--hash-out\n"
        "file that cannot be written), or 3 when the API "
        "address or key (flag or environment)\n"
        "cannot be used as given: not an http or https URL, a malformed one, control characters or\n"
        "line breaks; the message on stderr names the setting.";
    static constexpr long long kDefaultCapSeconds = 60LL * 10;  // game time without --levels or --frames

    static int run(const SimOptions& options, std::ostream& out);
};
