/*
 * Plays the real scene without a window for a limited number of fixed-length frames and reports
 * the result as one JSON line. SimCommand::run settles the options first (a daily attempt
 * overrides several of them), then the settings, the pointer path, the engine and the scene, and
 * each refusal along the way returns before a frame is played. During the loop, an input source
 * feeds the pointer, an end-of-frame hook gathers statistics, digests and the replay, and
 * checkAfterFrame decides from those whether to go on. The frame counter is shared by the loop and
 * the pointer input, so both agree on the game time.
 */
#include "app/SimCommand.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <ostream>
#include <thread>

#include "app/DailyScene.h"
#include "app/ReplayCommand.h"
#include "app/ReplayRecorder.h"
#include "app/RunHash.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "devtools/Autopilot.h"
#include "levels/DailyChallenge.h"
#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/input/PointerEvents.h"
#include "platform/input/PointerPath.h"
#include "platform/storage/ResourceStore.h"

namespace {

// A daily attempt starts where every player's does: a fresh save folder, offline, no offer.
// False (said on stderr) when the day is not one.
bool setUpDaily(SimOptions& options, std::unique_ptr<ReplayScratchFolder>& folder) {
    // The caller holds the folder in a variable declared before the engine, so the folder object
    // outlives the engine that saves into it.
    folder = std::make_unique<ReplayScratchFolder>();
    if (!daily::IsDay(options.dailyDay)) {
        std::cerr << "beltdrop: --daily: " << options.dailyDay << " is not a yyyymmdd day" << std::endl;
        return false;
    }
    options.dataDir = folder->path().string();
    options.apiUri = kOfflineApiUri;
    options.offer = OfferMode::None;
    // A seed given by the user wins over the day's own, even when its value equals the default.
    if (!options.seedGiven) options.seed = daily::SeedOf(options.dailyDay);
    return true;
}

PlaySceneOptions sceneOptions(const SimOptions& options) {
    PlaySceneOptions po;
    po.offer = options.offer;
    po.autoplay = options.autoplay;
    po.width = options.width;
    po.height = options.height;
    // A nonzero day is what marks a run as daily throughout this code.
    po.daily = options.dailyDay != 0;
    po.ghost = options.ghost;
    return po;
}

// The level text to play in place of the built-in one: the --level-file, or the day's tower.
// False when the file does not load.
bool addLevelText(bd::Engine& engine, const SimOptions& options) {
    // A level file takes precedence over the day's tower; both go in under the same resource name.
    if (!options.levelFile.empty() && !engine.resources().addTextFile("DefaultLevelData", options.levelFile))
        return false;
    if (options.dailyDay != 0 && options.levelFile.empty())
        engine.resources().addText("DefaultLevelData", daily::GeneratedLevelText(options.dailyDay));
    return true;
}

enum class AfterFrame { Go, Stop, Fail };

// Whether the run goes on after a frame: it stops once the levels asked for are passed or a
// second after a daily attempt ended, and fails when the level data never loaded (5 s) or holds
// no level.
AfterFrame checkAfterFrame(const SimOptions& options, const bd::Engine& engine, const PlayScene& scene,
                           const RunStats& stats, const DailyRunWatch& watch, long long frame, int hz,
                           bool& levelsChecked) {
    // Tested first, so a run that has passed its levels stops normally whatever the later checks
    // would say.
    if (options.levels > 0 && stats.levelsPassed >= options.levels) return AfterFrame::Stop;
    // With 60 frames a second, an attempt that ended at frame 300 stops the run once the engine
    // has counted 360.
    if (options.dailyDay != 0 && watch.ended() &&
        watch.endFrame() + static_cast<std::uint64_t>(hz) <= engine.frames())
        return AfterFrame::Stop;
    // Equality makes this a single test, at frame index 300 for 60 Hz; a run capped at 300 frames
    // or fewer ends before reaching it.
    if (frame == 5LL * hz && scene.levels && !scene.levels->b_LevelPrepRdy) {
        bd::Log::error("The level data did not load; the game cannot run");
        return AfterFrame::Fail;
    }
    // A text that loads but holds no level (an empty or unrelated file) leaves nothing to play.
    if (!levelsChecked && scene.levels && scene.levels->b_LevelPrepRdy) {
        // The flag lives in the caller, so the level list is examined once, after the first frame
        // that finds it ready.
        levelsChecked = true;
        if (!scene.levels->_LevelData || scene.levels->_LevelData->_Levels.empty()) {
            bd::Log::error("The level data holds no level; the game cannot run");
            return AfterFrame::Fail;
        }
    }
    return AfterFrame::Go;
}

}  // namespace

int SimCommand::run(const SimOptions& simOptions, std::ostream& out) {
    // Works on a copy because the daily setup replaces the data folder, the API address, the offer
    // and perhaps the seed.
    SimOptions options = simOptions;
    std::unique_ptr<ReplayScratchFolder> dailyFolder;
    if (options.dailyDay != 0 && !setUpDaily(options, dailyFolder)) return 1;
    const GameSettings settings = ResolveSettings(options.apiUri, options.apiKey, options.dataDir);
    if (const std::string problem = SettingsProblem(settings); !problem.empty()) {
        std::cerr << "beltdrop: " << problem << std::endl;
        return kBadSettingExitCode;
    }
    ApplySettings(settings);

    bd::PointerPath path;
    if (!options.pointerFile.empty()) {
        std::string error;
        if (!bd::PointerPath::load(options.pointerFile, path, error)) {
            std::cerr << "beltdrop: --pointer: " << error << std::endl;
            return 1;
        }
    }
    const int hz = options.hz > 0 ? options.hz : 60;

    bd::EngineOptions eo;
    eo.seed = options.seed;
    eo.frameTime = 1.f / static_cast<float>(hz);
    eo.saveFolder = settings.dataDir;
    bd::Engine engine(eo);
    PlayScene scene = BuildPlayScene(engine, sceneOptions(options));
    if (!addLevelText(engine, options)) return 1;
    // Frame f covers game time [f / hz, (f + 1) / hz): the path's events in it reach that frame.
    long long frame = 0;
    bd::PointerEvents pointer;
    // The autopilot has priority: with both given, the pointer file must still load but is not
    // played.
    if (scene.autopilot) {
        Autopilot* pilot = scene.autopilot;
        engine.setInputSource([pilot](bd::Input& input) { pilot->ApplyInput(input); });
    } else if (!options.pointerFile.empty()) {
        engine.setInputSource([&path, &pointer, &frame, hz](bd::Input& input) {
            // The end of the current frame is the limit: at 60 Hz, frame 0 passes 1/60 s and frame
            // 59 passes 1 s. The counter is captured by reference, so it must advance only after
            // the frame has run.
            path.feedUntil(static_cast<double>(frame + 1) / hz, input.screenSize(), pointer);
            pointer.apply(input);
        });
    }
    RunStats stats;
    RunHashFile hashes;
    if (!options.hashFile.empty() && !hashes.open(options.hashFile)) {
        bd::Log::error("Cannot write the state digests to " + options.hashFile);
        return 1;
    }
    std::unique_ptr<ReplayRecorder> recorder;
    if (!options.recordFile.empty())
        recorder = std::make_unique<ReplayRecorder>(
            engine, scene,
            ReplayRecorder::Setup{options.seed, options.offer, false, false, options.dailyDay});
    DailyRunWatch watch;
    // Statistics and the attempt's end are observed here, so checkAfterFrame sees the frame just
    // played. The captured references are to locals of this function.
    engine.setEndOfFrameHook([&stats, &scene, &hashes, &engine, &watch, &recorder] {
        if (recorder) recorder->endFrame();
        stats.observe(scene);
        watch.observe(scene);
        if (hashes.isOpen()) hashes.observe(engine, scene);
    });

    engine.begin();
    if (recorder) recorder->begin();
    // Without a frame limit the cap is 600 s of game time, 36000 frames at 60 Hz, and it also
    // bounds a run waiting for its levels.
    const long long cap = options.frames > 0 ? options.frames : kDefaultCapSeconds * hz;
    const auto frameTime = std::chrono::duration<double>(eo.frameTime);
    auto next = std::chrono::steady_clock::now();
    bool failed = false;
    bool levelsChecked = false;
    for (; frame < cap; ++frame) {
        engine.frame(eo.frameTime);
        const AfterFrame verdict =
            checkAfterFrame(options, engine, scene, stats, watch, frame, hz, levelsChecked);
        if (verdict != AfterFrame::Go) {
            failed = verdict == AfterFrame::Fail;
            break;
        }
        if (options.realtime) {
            // The deadline advances from the previous deadline, not from now, so delays do not add
            // up. At 60 Hz, if the first frame takes 30 ms, the second is still due at about 33
            // ms.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(frameTime);
            std::this_thread::sleep_until(next);
        }
    }
    engine.quit();
    if (!hashes.close()) {
        bd::Log::error("Writing the state digests to " + options.hashFile + " failed");
        failed = true;
    }
    const nlohmann::ordered_json summary = stats.summary(scene, engine.frames(), engine.clock().time());
    // Printed for failed runs too, so the exit code, not the presence of a summary, tells whether
    // the run succeeded.
    out << summary.dump() << std::endl;
    // The replay is saved last because it includes the summary; a failed save therefore still
    // leaves the summary on the output.
    if (recorder) {
        std::string error;
        if (!recorder->save(options.recordFile, summary, error)) {
            std::cerr << "beltdrop: --record: " << error << std::endl;
            return 1;
        }
    }
    return failed ? 1 : 0;
}
