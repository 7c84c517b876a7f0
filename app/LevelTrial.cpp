/*
 * Builds a one-level game in a throwaway save folder, lets the autopilot play it frame by frame
 * and reports how it went. LevelRows takes one difficulty out of a loaded level and
 * SingleDifficultyLevelText writes such rows back as a text, which PlayLevelTrial can then play.
 * In PlayLevelTrial the settings are applied before the engine exists, and the level text and both
 * hooks are in place before the engine begins.
 */
#include "app/LevelTrial.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/PlayScene.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "app/StandInRewardedOffer.h"
#include "devtools/Autopilot.h"
#include "platform/engine/Engine.h"
#include "platform/storage/ResourceStore.h"

namespace {

// Port 9 (discard) on loopback: nothing listens there, so every request fails at once.
constexpr const char* kClosedApiUri = "http://127.0.0.1:9/standalone/api/";

// A save folder of its own for one trial, removed afterwards.
class TrialFolder {
  public:
    TrialFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "beltdrop-trial-XXXXXX").string();
        // mkdtemp fills in the X's inside tmpl itself, hence the writable string; if it fails,
        // path_ stays empty.
        if (char* p = mkdtemp(tmpl.data())) path_ = p;
    }
    ~TrialFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // Not copyable: the first copy destroyed would delete the folder under the other.
    TrialFolder(const TrialFolder&) = delete;
    TrialFolder& operator=(const TrialFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

std::string SingleDifficultyLevelText(const std::vector<std::string>& rows) {
    std::string out = "LEVEL 1\n";
    for (const char* section : {"A", "B", "C"}) {
        out += section;
        out += '\n';
        for (const std::string& r : rows) out += r + '\n';
    }
    out += "end\n";
    return out;
}

std::vector<std::string> LevelRows(const Level& level, int difficulty) {
    std::vector<std::string> rows;
    for (const Bar& bar : level._AllBars) {
        const std::vector<std::int32_t>& codes = difficulty == 0   ? bar._BarOrder
                                                 : difficulty == 1 ? bar._BarOrderAlt1
                                                                   : bar._BarOrderAlt2;
        std::string row;
        // Codes 1,0,2,1 give "0,2". Comparing i + 1 with the size avoids unsigned wrap-around on
        // an empty list, which gives an empty row.
        for (std::size_t i = 1; i + 1 < codes.size(); ++i) {  // without the framing flat blocks
            if (!row.empty()) row += ',';
            row += std::to_string(codes[i]);
        }
        rows.push_back(row);
    }
    return rows;
}

LevelTrialResult PlayLevelTrial(const std::string& levelText, std::uint64_t seed, double maxGameSeconds) {
    // Declared outside the engine's block, so the folder is removed only after the engine is
    // destroyed.
    TrialFolder folder;
    ApplySettings(ResolveSettings(kClosedApiUri, "", folder.path().string()));
    bd::EngineOptions eo;
    eo.seed = seed;
    eo.saveFolder = folder.path();
    LevelTrialResult result;
    {
        bd::Engine engine(eo);
        PlaySceneOptions po;
        po.offer = OfferMode::Fail;  // a death restarts: the level is passed on its own merit
        po.autoplay = true;
        PlayScene scene = BuildPlayScene(engine, po);
        engine.resources().addText("DefaultLevelData", levelText);
        if (!scene.autopilot) return result;
        Autopilot* pilot = scene.autopilot;
        engine.setInputSource([pilot](bd::Input& input) { pilot->ApplyInput(input); });
        RunStats stats;
        engine.setEndOfFrameHook([&stats, &scene] { stats.observe(scene); });
        engine.begin();
        while (stats.levelsPassed < 1 && engine.clock().time() < maxGameSeconds) engine.frame(eo.frameTime);
        // The loop checks time before each frame, so a pass in the last frame counts even when
        // gameSeconds ends just past the bound.
        result.passed = stats.levelsPassed >= 1;
        result.deaths = stats.deaths;
        result.gameSeconds = engine.clock().time();
        engine.quit();
    }
    return result;
}
