/*
 * Takes a replay from file to exit code, either playing it headless here or handing it to the
 * window's player. The file is decoded and checked first; then its saved progress is written to a
 * scratch folder and the settings are pointed there, before the engine and scene are built. Each
 * headless frame goes through the player's beforeFrame, the engine's frame and the end-of-frame
 * hook. After the last one, the summary and the state digest's verdict together decide the exit
 * code.
 */
#include "app/ReplayCommand.h"

#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <ostream>
#include <system_error>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "app/ReplayPlayer.h"
#include "app/RunHash.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

namespace {

// The enum's numeric value is the exit code itself, so renumbering Replay::Refusal would change
// what the command returns and what its help text promises.
int refuse(const std::string& file, const std::string& why, Replay::Refusal refusal) {
    std::cerr << "beltdrop: replay " << file << " refused: " << why << std::endl;
    ReplayCommand::tellPage(static_cast<int>(refusal));
    return static_cast<int>(refusal);
}

#ifdef __EMSCRIPTEN__
// clang-format off
EM_JS(void, bd_replay_exit, (int code), {
    if (typeof window === "object" && window.__beltdrop) window.__beltdrop.replayExit = code;
});
// clang-format on
#endif

}  // namespace

ReplayScratchFolder::ReplayScratchFolder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "beltdrop-replay-XXXXXX").string();
    // With no temporary directory to be had, the folder is made under the current one.
    if (ec) pattern = "beltdrop-replay-XXXXXX";
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // buffer. On failure path_ stays empty, and run tests for that.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

ReplayScratchFolder::~ReplayScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

int ReplayCommand::run(const ReplayOptions& options, std::ostream& out) {
    Replay replay;
    std::string error, levelText;
    Replay::Refusal refusal = Replay::Refusal::None;
    // The second check runs only on a replay that decoded; whichever fails has filled `error` and
    // `refusal`.
    if (!LoadReplayFile(options.file, replay, error, refusal) ||
        !ReplayPlayer::check(replay, levelText, error, refusal))
        return refuse(options.file, error, refusal);
    if (options.window && !options.windowPlayer) {
        std::cerr << "beltdrop: replay --window needs the window build" << std::endl;
        return 1;
    }

    // Declared before the engine, so it is destroyed after it, and the save folder exists for the
    // engine's whole life.
    ReplayScratchFolder folder;
    if (folder.path().empty() || !ReplayPlayer::writeStart(replay, folder.path())) {
        std::cerr << "beltdrop: replay: no scratch folder for the run's saved progress" << std::endl;
        return 1;
    }
    // No API traffic: the run's network is over, and what it changed in the run is on the tape.
    ApplySettings(ResolveSettings(kOfflineApiUri, {}, folder.path().string()));
    // The scratch folder is removed when this function returns, so the window's player has it only
    // for the length of this call.
    if (options.window) return options.windowPlayer(replay, levelText, folder.path(), out);

    bd::EngineOptions eo;
    eo.seed = replay.seed;
    eo.saveFolder = folder.path();
    bd::Engine engine(eo);
    PlayScene scene = BuildPlayScene(engine, ReplayPlayer::sceneOptions(replay));
    ReplayPlayer player(engine, scene, replay, levelText);
    RunStats stats;
    RunHashFile hashes;
    if (!options.hashFile.empty() && !hashes.open(options.hashFile)) {
        std::cerr << "beltdrop: replay: cannot write the state digests to " << options.hashFile << std::endl;
        return 1;
    }
    // The hook holds references to these locals, so they must outlive every frame the engine runs.
    engine.setEndOfFrameHook([&stats, &scene, &player, &hashes, &engine] {
        player.endFrame();
        stats.observe(scene);
        if (hashes.isOpen()) hashes.observe(engine, scene);
    });
    engine.begin();
    // Asked only after begin, once the scene has started. A start that differs is reported as a
    // version refusal, exit code 5.
    if (!player.started(error)) return refuse(options.file, error, Replay::Refusal::Version);
    float dt = 0.f;
    while (player.beforeFrame(dt)) engine.frame(dt);
    engine.quit();
    // Checked before the verdict, so a digest file that failed to write gives 1 even when the run
    // matched.
    if (!hashes.close()) {
        std::cerr << "beltdrop: replay: writing the state digests to " << options.hashFile << " failed"
                  << std::endl;
        return 1;
    }
    std::string note;
    const std::string problem = player.digestProblem(note);
    // A note only says what could not be compared; it does not touch the exit code.
    if (!note.empty()) std::cerr << "beltdrop: replay " << options.file << ": " << note << std::endl;
    return finish(replay, options.file, stats.summary(scene, engine.frames(), engine.clock().time()), problem,
                  out);
}

void ReplayCommand::tellPage(int exitCode) {
#ifdef __EMSCRIPTEN__
    bd_replay_exit(exitCode);
#else
    (void)exitCode;
#endif
}

int ReplayCommand::finish(const Replay& replay, const std::string& file,
                          const nlohmann::ordered_json& summary, const std::string& digestProblem,
                          std::ostream& out) {
    out << summary.dump() << std::endl;
    // Compares the whole JSON values without tolerance, so a single number that is slightly off
    // counts as a different run.
    const bool sameSummary = summary == replay.summary;
    if (sameSummary && digestProblem.empty()) return 0;
    const std::string why = sameSummary             ? "the summary is the same, but " + digestProblem
                            : digestProblem.empty() ? std::string("the summary differs")
                                                    : "the summary differs, and " + digestProblem;
    std::cerr << "beltdrop: replay " << file << " played differently from its recording: " << why
              << "\n  recorded " << replay.summary.dump() << "\n  replayed " << summary.dump() << std::endl;
    return 1;
}
