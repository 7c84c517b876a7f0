/*
 * Turns the bytes of a submitted replay into a verdict, in stages: size, decoding, the checks that
 * need no play, the level check, then a full run in an engine of its own. The first stage that
 * fails ends the work with its reason. During the run ReplayPlayer drives the frames while a hook
 * shows the scene to RunStats and DailyRunWatch, whose findings decide the verdict afterwards.
 */
#include "app/DailyVerify.h"

#include <fstream>
#include <iterator>

#include "app/DailyScene.h"
#include "app/Replay.h"
#include "app/ReplayCommand.h"
#include "app/ReplayPlayer.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "platform/core/Sha256.h"
#include "platform/engine/Engine.h"
#include "platform/input/InputTape.h"

DailyVerdict VerifyDailyReplay(std::string_view bytes, const DailyFacts& facts) {
    DailyVerdict v;
    // Works on v itself, so a rejected verdict keeps any figures already filled in, such as
    // gameSeconds or frames.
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

    // Declared before the engine, so it is destroyed after the engine that uses its path as save
    // folder.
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
    // These three come before the comparison, so a recording cut short is reported as unfinished
    // and not as a run that plays differently.
    if (!watch.started()) return reject("unfinished: the run never started");
    if (!watch.ended()) return reject("unfinished: the recording stops before the run's end");
    if (watch.playedOn()) return reject("rules: the recording plays on after the run's end");
    // The whole summary must match, so a rejection can show two equal scores when another field
    // differs.
    if (summary != replay.summary) {
        const auto score = [](const nlohmann::ordered_json& s) {
            return s.contains("score") ? s["score"].dump() : std::string("none");
        };
        return reject("reproduce: the run does not play as recorded (recorded score " +
                      score(replay.summary) + ", played again " + score(summary) + ")");
    }
    v.verified = true;
    v.score = watch.score();
    // Only the tape is hashed, so files that differ elsewhere but hold the same input get the same
    // digest.
    v.inputDigest = bd::Sha256Hex(replay.tape);
    return v;
}
