/*
 * Feeds a recorded tape back into an engine and watches whether the game's state follows the
 * recording. The static functions come first: they accept the replay, write its saved progress and
 * shape the scene. The constructor then installs the level text and input source, and started
 * compares the game with the recorded start. For every frame, beforeFrame reads the tape into
 * frame_, the input source plays from that same frame_, and endFrame digests the result. When the
 * tape has ended, digestProblem gives the verdict.
 */
#include "app/ReplayPlayer.h"

#include "levels/VQ_LevelGenerator.h"
#include "platform/engine/Engine.h"
#include "platform/storage/ResourceStore.h"
#include "platform/storage/SaveStore.h"
#include "platform/ui/UiSystem.h"
#include "session/VQ_Constants.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_MenuManagerInherited.h"

bool ReplayPlayer::check(const Replay& replay, std::string& levelText, std::string& error,
                         Replay::Refusal& refusal) {
    // The version text must match exactly, even when the file format is readable, because the same
    // input gives the same run only on the same game code.
    if (replay.gameVersion != BELTDROP_VERSION_TEXT) {
        error = "the replay was recorded with beltdrop " + replay.gameVersion + "; this is beltdrop " +
                BELTDROP_VERSION_TEXT + ", which may play the same input differently";
        refusal = Replay::Refusal::Version;
        return false;
    }
    bd::ResourceStore builtIn;
    bd::addEmbeddedResources(builtIn);
    const auto text = builtIn.loadText("DefaultLevelData");
    // If the built-in text does not load, an empty one is offered instead; a replay that carries
    // its own text still plays.
    const std::optional<std::string> played = replay.levelTextFor(text ? text->text : std::string(), error);
    if (!played) {
        refusal = Replay::Refusal::LevelText;
        return false;
    }
    levelText = *played;
    return true;
}

bool ReplayPlayer::writeStart(const Replay& replay, const std::filesystem::path& folder) {
    bd::SaveStore saves(folder);
    // These keys must be the ones the game loads its progress from; otherwise the game starts from
    // other values and started refuses the run.
    const bool variant = VQ_Constants::b_UseV2;
    return saves.saveInt(variant ? "zelKRT_lastlvl2" : "zelKRT_lastlvl", replay.levelIndex) &&
           saves.saveInt(variant ? "zelKRT_bstscr2" : "zelKRT_bstscr", replay.bestScore);
}

PlaySceneOptions ReplayPlayer::sceneOptions(const Replay& replay) {
    PlaySceneOptions po;
    po.offer = replay.offer;
    po.autoplay = false;  // the autopilot's input is on the tape like a finger's
    po.width = replay.width;
    po.height = replay.height;
    po.devPanel = replay.devPanel;
    po.daily = replay.dailyDay != 0;
    return po;
}

ReplayPlayer::ReplayPlayer(bd::Engine& engine, const PlayScene& scene, const Replay& replay,
                           const std::string& levelText)
    : engine_(engine), scene_(scene), replay_(replay), reader_(replay.tape) {
    // Added under the name that check looks up for the built-in text.
    engine_.resources().addText("DefaultLevelData", levelText);
    // A negative recorded frame becomes kNeverLoad, while 0 or more is passed on as it is. A scene
    // without a level generator is skipped here and refused later by started.
    if (scene_.levels)
        scene_.levels->i_LoadDataAtFrame =
            replay.levelLoadFrame < 0 ? VQ_LevelGenerator::kNeverLoad : replay.levelLoadFrame;
    keys_.ui = &engine_.ui();
    keys_.panelSwitch = scene_.devPanelSwitch;
    if (replay.keyboardDrag) InstallKeyboardDrag(engine_, replay.width, replay.height);
    // Plays only the events marked as inside the input step; beforeFrame has already played the
    // others, so each event is played once. It relies on beforeFrame having filled frame_ for this
    // frame.
    engine_.setInputSource([this](bd::Input& input) {
        frame_.giveInput(input);
        for (std::size_t i = 0; i < frame_.eventCount; ++i) {
            const bd::TapeEvent& e = frame_.events[i];
            if (e.inInput) play(e);
        }
    });
}

// The input source captures `this`, so it is taken out before the player goes. The engine must
// therefore outlive the player.
ReplayPlayer::~ReplayPlayer() {
    engine_.setInputSource(nullptr);
}

bool ReplayPlayer::started(std::string& error) const {
    const VQ_LevelGenerator* levels = scene_.levels;
    // The pointers are tested first, and the && chain stops there if one is null, so the
    // comparisons after them do not dereference it.
    const bool same = scene_.sceneManager && scene_.menus && levels &&
                      scene_.sceneManager->i_LastLevel == replay_.levelIndex &&
                      scene_.menus->GetBestScore() == replay_.bestScore &&
                      static_cast<int>(levels->en_CurLevelDiff) == replay_.difficulty &&
                      levels->i_CountForSameLevel == replay_.countForSameLevel &&
                      levels->i_LastPreparedLevel == replay_.lastPreparedLevel &&
                      engine_.screenWidth() == replay_.width && engine_.screenHeight() == replay_.height;
    if (!same)
        error = "the game does not start as the recorded run did (saved progress, difficulty or screen)";
    return same;
}

// One recorded event, played where it happened: inside the game's input step (keys, text, pause)
// or between frames (the same, and a new screen size, which the reader never puts inside the step).
void ReplayPlayer::play(const bd::TapeEvent& e) {
    switch (e.kind) {
        case bd::TapeEvent::Kind::Key:
            keys_.key(e.key, e.down);
            break;
        case bd::TapeEvent::Kind::Text:
            keys_.text(e.textView());
            break;
        case bd::TapeEvent::Kind::Backspace:
            keys_.backspace();
            break;
        case bd::TapeEvent::Kind::Pause:
            engine_.pause(true);
            break;
        case bd::TapeEvent::Kind::Resume:
            engine_.pause(false);
            break;
        case bd::TapeEvent::Kind::ScreenSize:
            engine_.setScreenSize(e.width, e.height);
            break;
    }
}

bool ReplayPlayer::beforeFrame(float& dt) {
    // At the end of the tape it returns false and leaves dt alone, which ends the caller's loop.
    if (!reader_.next(frame_)) return false;
    // Events between frames are played before the frame runs, so a new screen size is already in
    // effect for it.
    for (std::size_t i = 0; i < frame_.eventCount; ++i) {
        const bd::TapeEvent& e = frame_.events[i];
        if (!e.inInput) play(e);
    }
    dt = frame_.dt;
    return true;
}

void ReplayPlayer::endFrame() {
    hash_.observe(engine_, scene_, RunHash::Scope::Bodies);
    // Must stand before the early returns below, which would skip the final digest on frames
    // without a mark or after the run has parted.
    if (hash_.frames() == replay_.frames) last_ = hash_.replayDigest(engine_, scene_);
    const std::uint32_t every = replay_.stateHashEvery;
    // Once the run has parted, later marks are not compared, so partedBy_ keeps the first mark
    // that differed.
    if (partedBy_ >= 0 || every == 0 || hash_.frames() % every != 0) return;
    // Marks count from 1 and the vector from 0: with a mark every 60 frames, frame 120 is mark 2
    // and is compared with element 1.
    const std::uint64_t mark = hash_.frames() / every;
    if (mark > replay_.stateHashMarks.size()) return;
    if (replay_.stateHashMarks[mark - 1] == hash_.replayDigest(engine_, scene_))
        lastAgreed_ = hash_.frames();
    else
        partedBy_ = static_cast<std::int64_t>(hash_.frames());
}

// The return value is a verdict against the run; `note` tells why no digest could be compared,
// which is not a failure.
std::string ReplayPlayer::digestProblem(std::string& note) const {
    note.clear();
    if (!replay_.stateHash) {
        note = "the replay holds no state digest; only its summary is compared";
        return "";
    }
    if (replay_.stateHashKind != RunHash::kReplayKind) {
        note = "the replay's state digest is of another kind (" + replay_.stateHashKind +
               "); only its summary is compared";
        return "";
    }
    if (hash_.frames() != replay_.frames) return "";  // not played to its end: the caller says so
    // The final digest alone is not enough: a run that parted at a mark and ended in the same
    // state is still reported.
    if (RunHash::Hex(last_) == *replay_.stateHash && partedBy_ < 0) return "";
    // With marks every 60 frames, agreement at 120 and a difference at 180 reads as between frame
    // 120 and 180. When no mark differed but the final digest does, the last frame is the upper
    // end.
    const std::string to = partedBy_ >= 0 ? "frame " + std::to_string(partedBy_)
                                          : "its last frame (" + std::to_string(replay_.frames) + ")";
    return "its state parted from the recorded run's between frame " + std::to_string(lastAgreed_) + " and " +
           to +
           ": the same input played to another state, so this build or its settings do not play it "
           "as the recording one did";
}
