// beltdrop replay FILE: plays a recorded run (see Replay) again, headless as fast as it goes or
// in a window at the speed it was played, and prints the run's summary as the run printed it.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

struct Replay;

// A save folder of a replay's own (in the system's temporary folder), removed when it ends; an
// empty path when none could be made.
class ReplayScratchFolder {
  public:
    ReplayScratchFolder();
    ~ReplayScratchFolder();
    ReplayScratchFolder(const ReplayScratchFolder&) = delete;
    ReplayScratchFolder& operator=(const ReplayScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct ReplayOptions {
    std::string file;
    bool window = false;   // show it in a window at the speed it was played
    std::string hashFile;  // --hash-out: the running state digest of every frame (RunHash.h)
    // The window's player (the window build sets it): plays `replay` on `levelText` from the
    // saved progress in `folder` and returns the exit code.
    using WindowPlayer = int (*)(const Replay& replay, const std::string& levelText,
                                 const std::filesystem::path& folder, std::ostream& out);
    WindowPlayer windowPlayer = nullptr;
};

struct ReplayCommand {
    static constexpr const char* kSummary = "play a recorded run again and print its summary";
    static constexpr const char* kHelp =
        "Plays a replay file (written by --record on the window, sim or shot, or by \"save replay\"\n"
        "on the pause and failure screens) through the same game, frame by frame with the input\n"
        "it recorded, with no API traffic and in a save folder of its own (the player's progress\n"
        "is not touched). Prints the run's JSON summary on stdout, as the recorded run printed it\n"
        "(see 'beltdrop sim --help'). With --window it shows the run at the speed it was played.\n"
        "A file is checked whole before its first frame plays; one that does not fit is refused.\n"
        "A file that holds the recorded run's state digest (every recording does) is checked\n"
        "against it too, frame by frame at its marks: a run that plays to another state, even\n"
        "with the same summary, has not played as recorded. --hash-out FILE writes the digest\n"
        "of every frame, as 'beltdrop sim --hash-out' does, to compare with another build's.\n"
        "Exit code 0 when the run came out as recorded; 1 when it played but its summary or its\n"
        "state differs from the recorded one (the reason, and both summaries, on stderr); 4 the file is not "
        "a whole replay (damaged,\n"
        "cut short, not a replay); 5 it was made by another version of the game or of the file\n"
        "format; 6 it was played on a level text that is not here (not this build's built-in\n"
        "text, and the file does not carry it). The reason is on stderr.";

    static int run(const ReplayOptions& options, std::ostream& out);
    // In the browser, puts how a replay ended (its exit code) where the page and its tests read it
    // (window.__beltdrop.replayExit); nothing natively.
    static void tellPage(int exitCode);
    // Prints the summary of what played and compares it with the recorded one, and the state
    // digest's verdict (ReplayPlayer::digestProblem): the exit code.
    static int finish(const Replay& replay, const std::string& file, const nlohmann::ordered_json& summary,
                      const std::string& digestProblem, std::ostream& out);
};
