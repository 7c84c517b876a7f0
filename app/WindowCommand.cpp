#include "app/WindowCommand.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include <nlohmann/json.hpp>

#include "app/Settings.h"
#include <memory>

#include "devtools/Autopilot.h"
#include "platform/input/KeyboardPointer.h"
#include "session/VQ_GameplayManager.h"
#include "ui/VQ_AudioManager.h"
#include "ui/VQ_MenuManagerInherited.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/WindowApp.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/UiSystem.h"

namespace {

bd::EngineOptions engineOptions(const WindowRunOptions& o, const GameSettings& settings, bool sound) {
    bd::EngineOptions eo;
    eo.seed = o.seed;
    eo.saveFolder = settings.dataDir;
    eo.realAudio = sound;
    return eo;
}

// Esc: pause a run, or step back out of the pause or settings screen.
void PressEscape() {
    VQ_MenuManagerInherited* menus = VQ_MenuManagerInherited::instance;
    VQ_GameplayManager* gm = VQ_GameplayManager::instance;
    if (!menus || !menus->GetCurrentMenu()) return;
    const std::string& current = menus->GetCurrentMenu()->s_MenuName;
    if (current == "Gameplay" && gm && gm->b_GameplayActive) {
        menus->PVO_PauseButtonDown();
    } else if (current == "Pause") {
        if (VQ_AudioManager::instance) VQ_AudioManager::instance->SettingsMenuClosed();
        menus->PVO_ContinueButtonFromPauseDown();
    } else if (current == "Settings") {
        if (VQ_AudioManager::instance) VQ_AudioManager::instance->SettingsMenuClosed();
        menus->PVO_SettingsOKDown();
    }
}

// The play scene in an open window, with the input the window mode gives it.
PlayScene buildInWindow(bd::Engine& engine, bd::WindowApp& app, const WindowRunOptions& o, bool devPanel) {
    PlaySceneOptions po;
    po.offer = o.offer;
    po.autoplay = o.autoplay;
    po.width = app.drawableWidth();
    po.height = app.drawableHeight();
    po.devPanel = devPanel;
    PlayScene scene = BuildPlayScene(engine, po);
    if (scene.autopilot) {
        Autopilot* pilot = scene.autopilot;
        engine.setInputSource([pilot](bd::Input& input) { pilot->ApplyInput(input); });
    }
    // Typing goes to the focused input field of the UI (the tuning panel's fields).
    bd::UiSystem* ui = &engine.ui();
    app.setTextHook([ui](std::string_view text) { ui->typeText(text); });
    app.setBackspaceHook([ui] { ui->backspace(); });
    bd::SceneObject* panel = scene.devPanel;
    app.setKeyHook([ui, panel](bd::Key key, bool down) {
        if (!down) return;
        if (key == bd::Key::F1 && panel) panel->setActive(!panel->activeSelf());
        if (key == bd::Key::Enter || key == bd::Key::Space) {
            // Enter finishes typing in a field; otherwise both keys press the screen's main control.
            if (ui->focusedField()) {
                if (key == bd::Key::Enter) ui->submit();
            } else {
                ui->pressFocused();
            }
        }
        if (key == bd::Key::Escape) PressEscape();
    });
    // Left/Right (A/D) drag the bars like a finger when no real pointer is down.
    if (!scene.autopilot) {
        auto keys = std::make_shared<bd::KeyboardPointer>();
        keys->setAnchor(bd::Vec2(static_cast<float>(po.width) * 0.5f, static_cast<float>(po.height) * 0.3f));
        bd::Input* input = &engine.input();
        engine.setAfterInputHook([keys, input] { keys->apply(*input); });
    }
    return scene;
}

}  // namespace

bool WindowCommand::parseSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto a = std::from_chars(begin, begin + x, w);
    auto b = std::from_chars(begin + x + 1, end, h);
    if (a.ec != std::errc() || a.ptr != begin + x || b.ec != std::errc() || b.ptr != end) return false;
    if (w < 16 || h < 16 || w > 8192 || h > 8192) return false;
    width = w;
    height = h;
    return true;
}

int WindowCommand::runWindow(const WindowRunOptions& o) {
    const GameSettings settings = ResolveSettings(o.apiUri, o.apiKey, o.dataDir);
    ApplySettings(settings);
    bd::Engine engine(engineOptions(o, settings, true));
    bd::WindowOptions wo;
    wo.width = o.width;
    wo.height = o.height;
    wo.sdlInput = !o.autoplay;
    bd::WindowApp app(engine, wo);
    if (!app.open()) return 1;
    buildInWindow(engine, app, o, true);
    engine.begin();
    const int code = app.run();
    engine.quit();
    return code;
}

int WindowCommand::runShot(const ShotOptions& o, std::ostream& out) {
    const auto mainEntry =
        o.mainEntry == std::chrono::steady_clock::time_point{} ? std::chrono::steady_clock::now() : o.mainEntry;
    const GameSettings settings = ResolveSettings(o.apiUri, o.apiKey, o.dataDir);
    ApplySettings(settings);
    bd::Engine engine(engineOptions(o, settings, false));
    bd::WindowOptions wo;
    wo.width = o.width;
    wo.height = o.height;
    wo.vsync = false;
    wo.hidden = true;
    wo.sdlInput = false;
    if (!std::getenv("SDL_VIDEODRIVER")) wo.videoDriver = "offscreen";
    bd::WindowApp app(engine, wo);
    if (!app.open()) return 1;
    buildInWindow(engine, app, o, false);
    engine.begin();
    const float dt = engine.options().frameTime;
    int frames = 0;
    while (frames < o.frames) {
        if (frames + 1 == o.frames) app.keepNextFrame();  // the picture comes from the last frame
        if (!app.frame(dt)) break;
        ++frames;
    }
    if (frames == 0) {
        app.keepNextFrame();
        app.draw();
    }
    bd::FramePixels pixels;
    const bool ok = app.captureFrame(pixels) && bd::WindowApp::writePng(o.out, pixels);
    const bd::RenderStats stats = app.renderer().stats();
    const bd::WindowApp::FirstPresent first = app.firstPresent();
    engine.quit();
    if (!ok) return 1;
    double fromStartMs = -1.0, fromMainMs = -1.0;
    if (first.presented) {
        const double start = bd::WindowApp::processStartSinceBoot();
        if (start >= 0.0) fromStartMs = std::round((first.bootSeconds - start) * 1000.0);
        fromMainMs = std::round(std::chrono::duration<double, std::milli>(first.at - mainEntry).count() * 10.0) / 10.0;
    }
    nlohmann::ordered_json summary = {{"out", o.out},
                                      {"width", pixels.width},
                                      {"height", pixels.height},
                                      {"frames", frames},
                                      {"drawCalls", stats.drawCalls},
                                      {"meshInstances", stats.meshInstances},
                                      {"uiQuads", stats.uiQuads},
                                      {"firstFrameMs", {{"fromProcessStart", fromStartMs}, {"fromMain", fromMainMs}}}};
    out << summary.dump() << std::endl;
    return 0;
}
