#include "app/SimCommand.h"

#include <chrono>
#include <iostream>
#include <ostream>
#include <thread>

#include "app/RunHash.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "devtools/Autopilot.h"
#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/storage/ResourceStore.h"

int SimCommand::run(const SimOptions& options, std::ostream& out) {
    const GameSettings settings = ResolveSettings(options.apiUri, options.apiKey, options.dataDir);
    if (const std::string problem = SettingsProblem(settings); !problem.empty()) {
        std::cerr << "beltdrop: " << problem << std::endl;
        return kBadSettingExitCode;
    }
    ApplySettings(settings);

    bd::EngineOptions eo;
    eo.seed = options.seed;
    eo.saveFolder = settings.dataDir;
    bd::Engine engine(eo);

    PlaySceneOptions po;
    po.offer = options.offer;
    po.autoplay = options.autoplay;
    po.width = options.width;
    po.height = options.height;
    PlayScene scene = BuildPlayScene(engine, po);
    if (!options.levelFile.empty() && !engine.resources().addTextFile("DefaultLevelData", options.levelFile))
        return 1;
    if (scene.autopilot) {
        Autopilot* pilot = scene.autopilot;
        engine.setInputSource([pilot](bd::Input& input) { pilot->ApplyInput(input); });
    }
    RunStats stats;
    RunHashFile hashes;
    if (!options.hashFile.empty() && !hashes.open(options.hashFile)) {
        bd::Log::error("Cannot write the state digests to " + options.hashFile);
        return 1;
    }
    engine.setEndOfFrameHook([&stats, &scene, &hashes, &engine] {
        stats.observe(scene);
        if (hashes.isOpen()) hashes.observe(engine, scene);
    });

    engine.begin();
    const long long cap = options.frames > 0 ? options.frames : kDefaultFrameCap;
    const auto frameTime = std::chrono::duration<double>(eo.frameTime);
    auto next = std::chrono::steady_clock::now();
    bool failed = false;
    bool levelsChecked = false;
    for (long long f = 0; f < cap; ++f) {
        engine.frame(eo.frameTime);
        if (options.levels > 0 && stats.levelsPassed >= options.levels) break;
        if (f == 60 * 5 && scene.levels && !scene.levels->b_LevelPrepRdy) {
            bd::Log::error("The level data did not load; the game cannot run");
            failed = true;
            break;
        }
        // A text that loads but holds no level (an empty or unrelated file) leaves nothing to play.
        if (!levelsChecked && scene.levels && scene.levels->b_LevelPrepRdy) {
            levelsChecked = true;
            if (!scene.levels->_LevelData || scene.levels->_LevelData->_Levels.empty()) {
                bd::Log::error("The level data holds no level; the game cannot run");
                failed = true;
                break;
            }
        }
        if (options.realtime) {
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(frameTime);
            std::this_thread::sleep_until(next);
        }
    }
    engine.quit();
    if (!hashes.close()) {
        bd::Log::error("Writing the state digests to " + options.hashFile + " failed");
        failed = true;
    }
    out << stats.summary(scene, engine.frames(), engine.clock().time()).dump() << std::endl;
    return failed ? 1 : 0;
}
