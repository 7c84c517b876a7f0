#include "app/DailyCommand.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/DailyScene.h"
#include "app/DailyScreen.h"
#include "app/PlayScene.h"
#include "app/ReplayCommand.h"
#include "app/ReplayRecorder.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "devtools/Autopilot.h"
#include "online/DailyService.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/input/PointerEvents.h"
#include "platform/input/PointerPath.h"
#include "platform/storage/ResourceStore.h"
#include "platform/storage/SaveStore.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs frames of the player's game, paced to the wall clock, while `more` says so (and at most
// `seconds` of wall time).
template <class More>
void playPaced(bd::Engine& engine, float dt, double seconds, More more) {
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto next = Clock::now();
    while (Clock::now() < end && more()) {
        engine.frame(dt);
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt));
        std::this_thread::sleep_until(next);
    }
}

// 1. The player's game learns the day's challenge on its daily screen. False (said on stderr)
// when it does not within a minute.
bool learnChallenge(const GameSettings& settings, DailyService::Challenge& challenge, std::string& note) {
    ApplySettings(settings);
    bd::EngineOptions eo;
    eo.saveFolder = settings.dataDir;
    bd::Engine engine(eo);
    PlaySceneOptions po;
    po.openDaily = true;
    PlayScene scene = BuildPlayScene(engine, po);
    engine.begin();
    DailyService* service = scene.dailyScreen.service;
    playPaced(engine, eo.frameTime, 60.0,
              [&] { return !(service && service->GetAsk() == DailyService::Ask::Ready); });
    engine.quit();
    if (!service || service->GetAsk() != DailyService::Ask::Ready) {
        std::cerr << "beltdrop: daily: the game did not learn the day's challenge" << std::endl;
        return false;
    }
    challenge = service->GetChallenge();
    note = service->GetNote();
    return true;
}

// 2. One attempt in the challenge's own fresh game, recorded, and queued in the player's save
// folder when the challenge is ranked. Its score goes to `score`; false (said on stderr) when the
// replay or the queued run cannot be kept.
bool playAttempt(const DailyCommandOptions& o, const GameSettings& settings,
                 const DailyService::Challenge& challenge, bd::PointerPath& path, int hz, int& score) {
    const float dt = 1.f / static_cast<float>(hz);
    ReplayScratchFolder folder;
    ApplySettings(ResolveSettings(kOfflineApiUri, {}, folder.path().string()));
    bd::EngineOptions eo;
    eo.seed = challenge.seed;
    eo.frameTime = dt;
    eo.saveFolder = folder.path();
    bd::Engine engine(eo);
    PlaySceneOptions po;
    po.offer = OfferMode::None;
    po.autoplay = o.autoplay;
    po.daily = true;
    PlayScene scene = BuildPlayScene(engine, po);
    engine.resources().addText("DefaultLevelData", challenge.levelText);
    long long frame = 0;
    bd::PointerEvents pointer;
    if (scene.autopilot) {
        Autopilot* pilot = scene.autopilot;
        engine.setInputSource([pilot](bd::Input& input) { pilot->ApplyInput(input); });
    } else if (!o.pointerFile.empty()) {
        engine.setInputSource([&](bd::Input& input) {
            path.feedUntil(static_cast<double>(frame + 1) / hz, input.screenSize(), pointer);
            pointer.apply(input);
        });
    }
    ReplayRecorder recorder(
        engine, scene, ReplayRecorder::Setup{challenge.seed, OfferMode::None, false, false, challenge.day});
    RunStats stats;
    DailyRunWatch watch;
    engine.setEndOfFrameHook([&] {
        stats.observe(scene);
        watch.observe(scene);
    });
    engine.begin();
    recorder.begin();
    const long long cap = static_cast<long long>(15 * 60) * hz;
    auto next = Clock::now();
    for (; frame < cap; ++frame) {
        engine.frame(dt);
        if (watch.ended() && watch.endFrame() + static_cast<std::uint64_t>(hz) <= engine.frames()) break;
        if (o.realtime) {
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt));
            std::this_thread::sleep_until(next);
        }
    }
    engine.quit();
    score = watch.score();
    const Replay replay = recorder.replay(stats.summary(scene, engine.frames(), engine.clock().time()));
    std::string error;
    if (!o.recordFile.empty() && !SaveReplayFile(o.recordFile, replay, error)) {
        std::cerr << "beltdrop: --record: " << error << std::endl;
        return false;
    }
    if (challenge.ranked) {
        bd::SaveStore saves(settings.dataDir);
        if (!DailyService::QueueRun(saves, challenge, score, replay.encode())) {
            std::cerr << "beltdrop: daily: the run could not be kept" << std::endl;
            return false;
        }
    }
    return true;
}

// 3. The player's game again, on its daily screen, until the run is sent and checked (or the
// wait is over); then what the screen and the service show, as one JSON line on `out`.
void showUntilChecked(const DailyCommandOptions& o, const GameSettings& settings,
                      const DailyService::Challenge& challenge, const std::string& note, int score,
                      std::ostream& out) {
    ApplySettings(settings);
    bd::EngineOptions eo;
    eo.saveFolder = settings.dataDir;
    bd::Engine engine(eo);
    PlaySceneOptions po;
    po.openDaily = true;
    PlayScene scene = BuildPlayScene(engine, po);
    engine.begin();
    DailyService* service = scene.dailyScreen.service;
    bool settled = false;
    playPaced(engine, eo.frameTime, o.waitSeconds, [&] {
        if (!service) return false;
        const DailyService::Board& b = service->GetBoard();
        // Settled: nothing left to send, and the board (asked after the last send) has no run pending.
        const bool screenUp = scene.menus && scene.menus->GetCurrentMenu() &&
                              scene.menus->GetCurrentMenu()->s_MenuName == "Daily";
        settled = screenUp && service->QueuedRuns() == 0 && b.known && b.pending == 0 &&
                  !service->BoardBusy() && (o.noPlay || !challenge.ranked || service->DeliveredRuns() > 0);
        // Unranked: done once the screen has said so (and shown what board it could get).
        const bool unrankedDone = screenUp && !challenge.ranked && !o.noPlay &&
                                  service->GetAsk() == DailyService::Ask::Ready && !service->BoardBusy();
        return !settled && !unrankedDone;
    });
    // The screen shows what the service learned in the last frame from the next one on.
    for (int i = 0; i < 2; ++i) engine.frame(eo.frameTime);
    engine.quit();
    const DailyService::Board& b = service ? service->GetBoard() : DailyService::Board{};
    nlohmann::ordered_json result;
    result["day"] = challenge.day ? challenge.day : DailyService::Today();
    result["ranked"] = challenge.ranked;
    result["note"] = note;
    result["score"] = score;
    result["queued"] = service ? service->QueuedRuns() : 0;
    result["delivered"] = service ? service->DeliveredRuns() : 0;
    result["rank"] = b.yourRank;
    result["best"] = b.yourBest;
    result["latest"] = {{"status", b.latestStatus}, {"reason", b.latestReason}, {"score", b.latestScore}};
    result["screen"] = scene.dailyScreen.texts();
    out << result.dump() << std::endl;
}

}  // namespace

int DailyCommand::run(const DailyCommandOptions& o, std::ostream& out) {
    const GameSettings settings = ResolveSettings(o.apiUri, o.apiKey, o.dataDir);
    if (const std::string problem = SettingsProblem(settings); !problem.empty()) {
        std::cerr << "beltdrop: " << problem << std::endl;
        return kBadSettingExitCode;
    }
    bd::PointerPath path;
    if (!o.pointerFile.empty()) {
        std::string error;
        if (!bd::PointerPath::load(o.pointerFile, path, error)) {
            std::cerr << "beltdrop: --pointer: " << error << std::endl;
            return 1;
        }
    }
    const int hz = o.hz > 0 ? o.hz : 60;
    DailyService::Challenge challenge;
    std::string note;
    int score = 0;
    if (!o.noPlay) {
        if (!learnChallenge(settings, challenge, note)) return 1;
        if (!playAttempt(o, settings, challenge, path, hz, score)) return 1;
    }
    showUntilChecked(o, settings, challenge, note, score, out);
    return 0;
}
