#include "app/DailyVerify.h"

#include <fstream>
#include <iterator>

#include "app/DailyScene.h"
#include "app/Replay.h"
#include "app/ReplayCommand.h"
#include "app/ReplayPlayer.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "platform/engine/Engine.h"
#include "platform/input/InputTape.h"

namespace {

std::string frameText(std::uint64_t frame) {
    return "frame " + std::to_string(frame);
}

std::string seconds(double s) {
    const long long tenths = static_cast<long long>(s * 10.0 + 0.5);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

std::string CheckDailyReplay(const Replay& r, const DailyFacts& f, double* frameSeconds) {
    using namespace dailyrules;
    if (r.dailyDay == 0) return "challenge: not a run of the daily challenge";
    if (r.dailyDay != f.day)
        return "challenge: a run of the challenge of " + std::to_string(r.dailyDay) + ", not of " +
               std::to_string(f.day);
    if (r.levelDigest != f.levelDigest) return "challenge: played on another level text than the day's";
    if (r.seed != f.seed) return "challenge: played with another seed than the day's";
    if (r.levelIndex != 0 || r.bestScore != 0 || r.difficulty != 2 || r.countForSameLevel != 0 ||
        r.lastPreparedLevel != 0)
        return "challenge: it does not start where every player starts (first level, no best, hard rows)";
    if (r.offer != OfferMode::None) return "rules: the rewarded offer was in play";
    if (r.devPanel) return "rules: the developer tuning panel was in the scene";
    if (r.levelLoadFrame < 0) return "unfinished: the level never loaded";
    if (r.frames > kMaxFrames)
        return "rules: " + std::to_string(r.frames) + " frames, more than a run may have (" +
               std::to_string(kMaxFrames) + ")";
    bd::InputTapeReader reader(r.tape);
    bd::TapeFrame frame;
    double total = 0.0;
    while (reader.next(frame)) {
        const std::uint64_t n = reader.framesRead() - 1;
        if (!(frame.dt >= kMinStep))
            return "frame-time: " + frameText(n) + " is " + std::to_string(frame.dt * 1000.f) +
                   " ms, shorter than any frame the game takes (1 ms)";
        if (!(frame.dt <= kMaxStep))
            return "frame-time: " + frameText(n) + " is " + std::to_string(frame.dt) +
                   " s, longer than any frame the game takes (0.1 s)";
        total += static_cast<double>(frame.dt);
    }
    if (reader.failed()) return "damaged: its recorded input does not read: " + reader.error();
    if (frameSeconds) *frameSeconds = total;
    if (total > kMaxRunSeconds)
        return "rules: " + seconds(total) + " of frames, longer than a run may last (" + seconds(kMaxRunSeconds) +
               ")";
    if (total > f.maxGameSeconds)
        return "wall-time: " + seconds(total) + " of frames, more than the " + seconds(f.maxGameSeconds) +
               " between the challenge being handed out and the run's arrival";
    return {};
}

DailyVerdict VerifyDailyReplay(std::string_view bytes, const DailyFacts& facts) {
    DailyVerdict v;
    const auto reject = [&](std::string why) {
        v.verified = false;
        v.reason = std::move(why);
        return v;
    };
    if (bytes.size() > dailyrules::kMaxReplayBytes)
        return reject("damaged: the file is larger than a run's replay may be (" +
                      std::to_string(dailyrules::kMaxReplayBytes / 1024) + " KB)");
    Replay replay;
    std::string error, levelText;
    Replay::Refusal refusal = Replay::Refusal::None;
    if (!Replay::decode(bytes, replay, error, refusal))
        return reject((refusal == Replay::Refusal::Version ? "version: " : "damaged: ") + error);
    if (std::string why = CheckDailyReplay(replay, facts, &v.gameSeconds); !why.empty()) return reject(why);
    if (!ReplayPlayer::check(replay, levelText, error, refusal))
        return reject((refusal == Replay::Refusal::Version ? "version: " : "challenge: ") + error);

    ReplayScratchFolder folder;
    if (folder.path().empty() || !ReplayPlayer::writeStart(replay, folder.path()))
        return reject("verifier: no scratch folder for the run");
    ApplySettings(ResolveSettings(kOfflineApiUri, {}, folder.path().string()));
    bd::EngineOptions eo;
    eo.seed = replay.seed;
    eo.saveFolder = folder.path();
    bd::Engine engine(eo);
    PlayScene scene = BuildPlayScene(engine, ReplayPlayer::sceneOptions(replay));
    ReplayPlayer player(engine, scene, replay, levelText);
    RunStats stats;
    DailyRunWatch watch;
    engine.setEndOfFrameHook([&] {
        stats.observe(scene);
        watch.observe(scene);
    });
    engine.begin();
    if (!player.started(error)) return reject("challenge: " + error);
    float dt = 0.f;
    while (player.beforeFrame(dt)) engine.frame(dt);
    engine.quit();
    v.frames = engine.frames();
    const nlohmann::ordered_json summary = stats.summary(scene, engine.frames(), engine.clock().time());
    if (!watch.started()) return reject("unfinished: the run never started");
    if (!watch.ended()) return reject("unfinished: the recording stops before the run's end");
    if (watch.playedOn()) return reject("rules: the recording plays on after the run's end");
    if (summary != replay.summary) {
        const auto score = [](const nlohmann::ordered_json& s) {
            return s.contains("score") ? s["score"].dump() : std::string("none");
        };
        return reject("reproduce: the run does not play as recorded (recorded score " + score(replay.summary) +
                      ", played again " + score(summary) + ")");
    }
    v.verified = true;
    v.score = watch.score();
    return v;
}
