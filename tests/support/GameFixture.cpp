/*
 * Builds a complete game for a test and drives it frame by frame. The constructor applies the
 * settings, creates the engine, builds the play scene on it, adds any level text, chooses one
 * pointer source and only then begins. After that, time passes only when a helper runs frames: the
 * waiting helpers check the scene between frames, and a tap looks up a UI object, scripts a press
 * at its centre and runs the frames that deliver it.
 */
#include "support/GameFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/Settings.h"
#include "app/StandInRewardedOffer.h"
#include "devtools/Autopilot.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/storage/ResourceStore.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "session/VQ_GameplayManager.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace bdtest {

std::string oneLevelText(const std::vector<std::string>& rows) {
    std::string t = "LEVEL 1\n";
    // A single row "1,1" gives LEVEL 1, then A, B and C each followed by 1,1, then end, all on
    // their own lines.
    for (const char* marker : {"A", "B", "C"}) {
        t += std::string(marker) + "\n";
        for (const std::string& r : rows) t += r + "\n";
    }
    return t + "end\n";
}

TempDir::TempDir() {
    // mkdtemp overwrites the X characters in place, so it needs this writable string. On failure
    // path_ stays empty and the destructor removes nothing.
    std::string tmpl = (std::filesystem::temp_directory_path() / "beltdrop-test-XXXXXX").string();
    if (char* p = mkdtemp(tmpl.data())) path_ = p;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Game::Game(GameOptions options) {
    if (options.dataDir.empty()) {
        temp_ = std::make_unique<TempDir>();
        dataDir_ = temp_->path();
    } else {
        dataDir_ = options.dataDir;
    }
    // Port 9 (discard) on loopback: nothing listens there, so every request fails at once.
    const std::string uri = options.apiUri.empty() ? "http://127.0.0.1:9/standalone/api/" : options.apiUri;
    ApplySettings(ResolveSettings(uri, options.apiKey, dataDir_.string()));
    bd::EngineOptions eo;
    eo.seed = options.seed;
    eo.saveFolder = dataDir_;
    if (options.httpTimeoutMs > 0) {
        eo.httpConnectTimeoutMs = options.httpTimeoutMs;
        eo.httpTransferTimeoutMs = options.httpTimeoutMs;
    }
    engine_ = std::make_unique<bd::Engine>(eo);
    scene_ = BuildPlayScene(*engine_, options.scene);
    if (!options.levelText.empty()) engine_->resources().addText("DefaultLevelData", options.levelText);
    // Only one source feeds the pointer. With an autopilot in the scene the script is not applied,
    // so tap() has no effect on the input.
    if (scene_.autopilot) {
        Autopilot* pilot = scene_.autopilot;
        engine_->setInputSource([pilot](bd::Input& in) { pilot->ApplyInput(in); });
    } else {
        engine_->setInputSource([this](bd::Input& in) { script_.apply(in); });
    }
    engine_->begin();
}

Game::~Game() {
    // scene_ and script_ are declared after the engine and would be destroyed before it, while the
    // input lambda still refers to script_. Ending the engine first avoids that.
    engine_.reset();
}

std::string Game::savedFile(const std::string& key) const {
    std::ifstream in(dataDir_ / key, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Game::frames(int n) {
    engine_->runFrames(n);
}

bool Game::until(const std::function<bool()>& done, int maxFrames) {
    // The condition is checked before each frame and once more after the last, so one that already
    // holds costs no frame.
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        engine_->runFrames(1);
    }
    return done();
}

bool Game::waitUntilReady() {
    return until([this] {
        // A missing overlay or panel group counts as not ready, so the wait then runs to its frame
        // limit.
        const bd::SceneObject* loading = ui("Loading");
        const bd::PanelGroup* g = loading ? loading->get<bd::PanelGroup>() : nullptr;
        return scene_.levels && scene_.levels->b_LevelPrepRdy && g && !g->blocksPointerHits;
    });
}

bd::SceneObject* Game::ui(const std::string& panel, const std::string& control) const {
    bd::SceneObject* canvas = engine_->scene().findByName("Canvas");
    if (!canvas) return nullptr;
    for (std::size_t i = 0; i < canvas->childCount(); ++i) {
        bd::SceneObject* p = canvas->child(i);
        if (p->name() != panel) continue;
        if (control.empty()) return p;
        // Only direct children of the panel are searched, not deeper ones.
        for (std::size_t j = 0; j < p->childCount(); ++j)
            if (p->child(j)->name() == control) return p->child(j);
    }
    return nullptr;
}

bool Game::tap(const std::string& panel, const std::string& control) {
    bd::SceneObject* o = ui(panel, control);
    const bd::UiRect* r = o ? o->get<bd::UiRect>() : nullptr;
    if (!r) return false;
    const bd::Rect rect = r->screenRect();
    script_.tap((rect.min + rect.max) * 0.5f);
    frames(2);
    // True means that the object was found and pressed, not that it reacted.
    return true;
}

std::string Game::currentMenu() const {
    const VQ_MenuManagerInherited* m = VQ_MenuManagerInherited::instance;
    return m && m->GetCurrentMenu() ? m->GetCurrentMenu()->s_MenuName : std::string();
}

bool Game::startRun() {
    if (!waitUntilReady()) return false;
    frames(30);  // the main menu has settled
    tap("Main", "Click Area");
    // The result of the tap is not used; the active flag decides whether the run started.
    return VQ_GameplayManager::instance && VQ_GameplayManager::instance->b_GameplayActive;
}

}  // namespace bdtest
