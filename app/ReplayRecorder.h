// Records a run as it is played, for a replay: installed on an engine whose play scene is built
// and whose input is wired, before Engine::begin(). From then on it keeps every frame's input as
// the input source left it (and the keys, texts, pauses and screen sizes that came with it) in
// room reserved up front, so recording a frame allocates nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/PlayScene.h"
#include "app/Replay.h"
#include "app/RunHash.h"
#include "platform/input/InputTape.h"

class ReplayRecorder {
  public:
    // The replay digest (RunHash::replayDigest) is kept every this many frames (20 s at 60 Hz: 8 bytes of
    // header a mark), for as many marks as fit in the room reserved at the start (111 hours at 60 Hz); the
    // digest after the last frame is kept whatever the length.
    static constexpr std::uint32_t kMarkEvery = 1200;
    static constexpr std::size_t kMarkRoom = 20000;

    struct Setup {
        std::uint64_t seed = 1;
        OfferMode offer = OfferMode::Complete;
        bool devPanel = false;
        bool keyboardDrag = false;
        int dailyDay = 0;  // a run of that day's challenge (0: none)
    };

    ReplayRecorder(bd::Engine& engine, const PlayScene& scene, const Setup& setup);
    ~ReplayRecorder();
    ReplayRecorder(const ReplayRecorder&) = delete;
    ReplayRecorder& operator=(const ReplayRecorder&) = delete;

    // Call right after Engine::begin(): notes the saved progress and difficulty the run starts from.
    void begin();

    // Call at the end of every frame (first thing in the end-of-frame hook, before anything that
    // saves the replay): digests the frame's state for the replay's check (RunHash::Scope::Bodies,
    // and the whole state at the marks). replay() digests the whole state of the frame that has
    // ended last, so it is called between frames.
    void endFrame();

    // The window's hooks hand over what they got before acting on it.
    void noteKey(bd::Key key, bool down);
    void noteText(std::string_view utf8);
    void noteBackspace();

    // The replay of every frame so far, ending in `summary` (what the run prints after them).
    Replay replay(const nlohmann::ordered_json& summary);
    bool save(const std::string& path, const nlohmann::ordered_json& summary, std::string& error);

    std::uint64_t frames() const { return writer_.frames(); }
    // Events of one frame that did not fit (more than TapeFrame::kMaxEvents): such a recording
    // may not play back as it was played.
    std::uint64_t lostEvents() const { return lost_; }

  private:
    void note(const bd::TapeEvent& e);
    void tap(const bd::Input& input, float dt);
    void noteLevelLoad(std::int64_t frame);

    bd::Engine& engine_;
    PlayScene scene_;
    Setup setup_;
    bd::InputTapeWriter writer_;
    RunHash hash_;
    std::vector<std::uint64_t> marks_;  // room reserved up front (see kMarkRoom)
    bd::TapeFrame pending_;             // the next frame's events so far, then its input
    Replay start_;                      // the fields known at the start
    std::string levelText_;             // the text the level builder loaded (or would load)
    bool levelSeen_ = false;
    std::uint64_t lost_ = 0;
};

// The runs a game keeps of itself in a folder (the save folder's replays/; in the browser the
// page's storage): the latest ones as last-1 (the run going on) to last-5, and best.bdreplay,
// the run that set the best score. keep() is called at the run's checkpoints (deaths, level
// ends) with the run so far; the first call of a run moves the older ones down.
class KeptRuns {
  public:
    static constexpr int kLatest = 5;

    KeptRuns() = default;
    // `bestAtStart`: the best score before this run began.
    KeptRuns(std::filesystem::path folder, int bestAtStart);
    // False (with a warning logged) when a file could not be written.
    bool keep(const Replay& runSoFar, int bestScore);
    std::filesystem::path latest(int n) const;
    std::filesystem::path best() const { return folder_ / "best.bdreplay"; }

  private:
    std::filesystem::path folder_;
    bool started_ = false;
    int bestKept_ = 0;
};
