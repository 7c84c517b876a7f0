/*
 * Turns a running game into a Replay. Engine hooks and the note calls gather a frame's outside
 * events in pending_; tap() completes that entry with the input and time step and appends it to
 * the tape. endFrame() then hashes the state the frame left and keeps a digest at intervals.
 * replay() combines the starting conditions saved by begin() with the tape, digests and level
 * text, and leaves the recording running, so it can be called at several checkpoints. KeptRuns
 * stores such snapshots in a rotating set of files.
 */
#include "app/ReplayRecorder.h"

#include "levels/VQ_LevelGenerator.h"
#include "platform/core/Log.h"
#include "platform/core/Sha256.h"
#include "platform/engine/Engine.h"
#include "platform/storage/ResourceStore.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_MenuManagerInherited.h"

ReplayRecorder::ReplayRecorder(bd::Engine& engine, const PlayScene& scene, const Setup& setup)
    : engine_(engine), scene_(scene), setup_(setup) {
    // endFrame() stops adding marks at this same limit, so the vector never has to grow during
    // play.
    marks_.reserve(kMarkRoom);
    engine_.setInputTap([this](const bd::Input& input, float dt) { tap(input, dt); });
    engine_.setOutsideEventHook([this](const bd::Engine::OutsideEvent& e) {
        using Kind = bd::Engine::OutsideEvent::Kind;
        switch (e.kind) {
            case Kind::ScreenSize:
                note(bd::TapeEvent::screenSize(e.width, e.height));
                break;
            case Kind::Pause:
                note(bd::TapeEvent::simple(bd::TapeEvent::Kind::Pause, engine_.inInputStep()));
                break;
            case Kind::Resume:
                note(bd::TapeEvent::simple(bd::TapeEvent::Kind::Resume, engine_.inInputStep()));
                break;
        }
    });
}

// Both hooks hold a raw pointer to this recorder, so they have to be cleared before its members
// go. The engine must therefore outlive the recorder.
ReplayRecorder::~ReplayRecorder() {
    engine_.setInputTap(nullptr);
    engine_.setOutsideEventHook(nullptr);
}

// Scene parts that are absent leave their Replay fields at the defaults.
void ReplayRecorder::begin() {
    Replay& r = start_;
    r.gameVersion = BELTDROP_VERSION_TEXT;
    r.seed = setup_.seed;
    r.offer = setup_.offer;
    r.devPanel = setup_.devPanel;
    r.keyboardDrag = setup_.keyboardDrag;
    r.dailyDay = setup_.dailyDay;
    if (scene_.sceneManager) r.levelIndex = scene_.sceneManager->i_LastLevel;
    if (scene_.menus) r.bestScore = scene_.menus->GetBestScore();
    if (scene_.levels) {
        r.difficulty = static_cast<int>(scene_.levels->en_CurLevelDiff);
        r.countForSameLevel = scene_.levels->i_CountForSameLevel;
        r.lastPreparedLevel = scene_.levels->i_LastPreparedLevel;
    }
    r.width = engine_.screenWidth();
    r.height = engine_.screenHeight();
    const float units = engine_.input().referenceUnitsPerPixel();
    // The product is taken in float and widened afterwards, so the double holds exactly the float
    // result; multiplying in double could give a different value.
    r.shapeWidth = static_cast<double>(static_cast<float>(r.width) * units);
    r.shapeHeight = static_cast<double>(static_cast<float>(r.height) * units);
    // The text the level builder will load unless the network brings another.
    if (const auto text = engine_.resources().loadText("DefaultLevelData")) levelText_ = text->text;
}

void ReplayRecorder::note(const bd::TapeEvent& e) {
    if (!pending_.addEvent(e)) {
        // Only the first lost event is logged, while lost_ counts them all.
        if (lost_++ == 0) bd::Log::warning("Replay: more input events in one frame than a recording keeps");
    }
}

void ReplayRecorder::noteKey(bd::Key key, bool down) {
    note(bd::TapeEvent::keyEvent(key, down, engine_.inInputStep()));
}

void ReplayRecorder::noteText(std::string_view utf8) {
    note(bd::TapeEvent::textEvent(utf8, engine_.inInputStep()));
}

void ReplayRecorder::noteBackspace() {
    note(bd::TapeEvent::simple(bd::TapeEvent::Kind::Backspace, engine_.inInputStep()));
}

void ReplayRecorder::noteLevelLoad(std::int64_t frame) {
    // Latches on the first prepared level: later loads change neither the recorded frame nor the
    // text.
    if (levelSeen_ || !scene_.levels || !scene_.levels->b_LevelPrepRdy) return;
    levelSeen_ = true;
    start_.levelLoadFrame = frame;
    if (scene_.levels->_LevelTextFile) levelText_ = scene_.levels->_LevelTextFile->text;
}

void ReplayRecorder::tap(const bd::Input& input, float dt) {
    // A load shows once the frame it happened in is over: that was the one before this.
    noteLevelLoad(static_cast<std::int64_t>(engine_.clock().frameCount()) - 1);
    pending_.dt = dt;
    pending_.takeInput(input);
    writer_.append(pending_);
    // Only the count is reset. Events noted after this point belong to the next frame's entry.
    pending_.eventCount = 0;
}

void ReplayRecorder::endFrame() {
    hash_.observe(engine_, scene_, RunHash::Scope::Bodies);
    // observe() has already counted this frame, so marks fall after frames 1200, 2400 and so on,
    // and marks_[0] belongs to frame 1200.
    if (hash_.frames() % kMarkEvery == 0 && marks_.size() < kMarkRoom)
        marks_.push_back(hash_.replayDigest(engine_, scene_));
}

Replay ReplayRecorder::replay(const nlohmann::ordered_json& summary) {
    // Catches a load in the frame that ended last, which no tap has seen yet. Between frames the
    // clock's count is that frame's own number, so nothing is subtracted as in tap().
    noteLevelLoad(static_cast<std::int64_t>(engine_.clock().frameCount()));
    Replay r = start_;
    r.frames = writer_.frames();
    r.tape = writer_.bytes();
    r.summary = summary;
    // The digest stands for the frames on the tape only when every one of them has ended.
    if (hash_.frames() == r.frames) {
        r.stateHash = RunHash::Hex(hash_.replayDigest(engine_, scene_));
        r.stateHashKind = RunHash::kReplayKind;
        r.stateHashEvery = kMarkEvery;
        r.stateHashMarks = marks_;
    }
    r.levelDigest = bd::Sha256Hex(levelText_);
    // A fresh store supplies the embedded text whatever the engine's own store holds. The level
    // text goes into the replay only when it differs from that one, while the digest above covers
    // it in either case.
    bd::ResourceStore builtIn;
    bd::addEmbeddedResources(builtIn);
    const auto text = builtIn.loadText("DefaultLevelData");
    if (!text || text->text != levelText_) r.levelText = levelText_;
    return r;
}

bool ReplayRecorder::save(const std::string& path, const nlohmann::ordered_json& summary,
                          std::string& error) {
    return SaveReplayFile(path, replay(summary), error);
}

KeptRuns::KeptRuns(std::filesystem::path folder, int bestAtStart)
    : folder_(std::move(folder)), bestKept_(bestAtStart) {}

std::filesystem::path KeptRuns::latest(int n) const {
    return folder_ / ("last-" + std::to_string(n) + std::string(Replay::kExtension));
}

bool KeptRuns::keep(const Replay& runSoFar, int bestScore) {
    // A default-constructed KeptRuns has no folder and keeps nothing.
    if (folder_.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (!started_) {  // a new run: the older ones move down, the oldest goes
        started_ = true;
        std::filesystem::remove(latest(kLatest), ec);
        // Runs from the high numbers down so that each target name is already free: 4 becomes 5,
        // then 3 becomes 4, until last-1 is vacant. Going upwards would overwrite runs not yet
        // moved.
        for (int n = kLatest - 1; n >= 1; --n)
            if (std::filesystem::exists(latest(n), ec)) std::filesystem::rename(latest(n), latest(n + 1), ec);
    }
    std::string error;
    bool ok = SaveReplayFile(latest(1).string(), runSoFar, error);
    if (!ok) bd::Log::warning("Keeping the run: " + error);
    // Strictly greater, so a tie leaves the earlier best file alone. Starting from 50, a
    // checkpoint at 60 writes the best file, and the next one still at 60 rewrites only last-1.
    if (bestScore > bestKept_) {
        bestKept_ = bestScore;
        if (!SaveReplayFile(best().string(), runSoFar, error)) {
            bd::Log::warning("Keeping the best run: " + error);
            ok = false;
        }
    }
    return ok;
}
