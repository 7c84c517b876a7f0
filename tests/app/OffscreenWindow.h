// A test fixture with an engine and an open, hidden window on SDL's offscreen video driver, with
// helpers that push SDL events as SDL queues them, run frames and read a frame back.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/PlayScene.h"
#include "app/Settings.h"
#include "app/WindowCommand.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/engine/Engine.h"
#include "platform/engine/WindowApp.h"
#include "platform/render/gl/GlDriverPin.h"
#include "platform/scene/SceneObject.h"
#include "platform/storage/ResourceStore.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

constexpr float kDt = 1.f / 60.f;

// An engine and an open offscreen window with SDL input, and helpers that push SDL events.
class OffscreenWindow : public ::testing::Test {
  protected:
    // Off when the test drives the input itself (the autopilot's input source).
    bool sdlInput = true;
    // The window's size.
    int width = 540, height = 960;

    void SetUp() override {
        // Nobody listens on port 9: the game's requests fail at once and it plays offline.
        ApplySettings(
            ResolveSettings("http://127.0.0.1:9/standalone/api/", kDefaultApiKey, saves.path().string()));
        bd::EngineOptions eo;
        eo.saveFolder = saves.path();
        // A test that opens the window again (openPlay) closes the old one first: it refers to its
        // engine until it is closed.
        app.reset();
        engine = std::make_unique<bd::Engine>(eo);
        bd::WindowOptions wo;
        wo.vsync = false;
        wo.hidden = true;
        wo.videoDriver = "offscreen";
        wo.sdlInput = sdlInput;
        wo.width = width;
        wo.height = height;
        app = std::make_unique<bd::WindowApp>(*engine, wo);
        ASSERT_TRUE(app->open()) << "needs SDL's offscreen video driver and a GL context";
        bd::pinGlDrivers();
    }
    void TearDown() override {
        app.reset();
        engine.reset();
    }

    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    void keyTap(SDL_Keycode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = code;
        push(e);
        e.type = SDL_KEYUP;
        push(e);
    }
    void text(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        push(e);
    }
    // A left click at a screen point (drawable pixels, y up), down in one frame and up the next.
    void click(bd::Vec2 screen) {
        const int x = static_cast<int>(screen.x);
        const int y = app->drawableHeight() - static_cast<int>(screen.y);  // SDL counts y downwards
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x, e.button.y = y;
        push(e);
        frames(1);
        e.type = SDL_MOUSEBUTTONUP;
        push(e);
        frames(1);
    }
    void click(const bd::SceneObject& uiObject) {
        const bd::UiRect* r = uiObject.get<bd::UiRect>();
        ASSERT_NE(r, nullptr);
        const bd::Rect rect = r->screenRect();
        click((rect.min + rect.max) * 0.5f);
    }
    void fingers(Uint32 type, int count) {
        for (int i = 0; i < count; ++i) {
            SDL_Event e{};
            e.type = type;
            e.tfinger.touchId = 1;
            e.tfinger.fingerId = 10 + i;
            e.tfinger.x = 0.3f + 0.15f * static_cast<float>(i);
            e.tfinger.y = 0.8f;
            push(e);
        }
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(app->frame(kDt));
    }
    // One frame, read back.
    bd::FramePixels shot() {
        app->keepNextFrame();
        frames(1);
        bd::FramePixels px;
        EXPECT_TRUE(app->captureFrame(px));
        return px;
    }

    bdtest::TempDir saves;
    std::unique_ptr<bd::Engine> engine;
    std::unique_ptr<bd::WindowApp> app;
};

// The play scene in such a window, built into `scene` as the game's window command builds it;
// these wait for the level, start a run as a player would and follow the screens.
class PlayWindow : public OffscreenWindow {
  protected:
    // Opens the window and builds and starts the play scene, with the autopilot playing (its
    // input source then drives the pointer) or not, on one level of `rows` (the same at every
    // difficulty) or, when empty, the shipped levels.
    void openPlay(bool autoplay, const std::vector<std::string>& rows = {}) {
        sdlInput = !autoplay;
        OffscreenWindow::SetUp();
        if (HasFatalFailure()) return;
        WindowRunOptions o;
        o.autoplay = autoplay;
        o.ghost = ghost;
        scene = WindowCommand::buildPlay(*engine, *app, o, false, nullptr);
        if (!rows.empty()) engine->resources().addText("DefaultLevelData", bdtest::oneLevelText(rows));
        engine->begin();
    }
    // The name of the screen in front ("" when none).
    static std::string menu() {
        const VQ_MenuManagerInherited* m = VQ_MenuManagerInherited::instance;
        return m && m->GetCurrentMenu() ? m->GetCurrentMenu()->s_MenuName : std::string();
    }
    // Runs frames until `done` holds or `maxFrames` pass; returns whether it held.
    bool runUntil(const std::function<bool()>& done, int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            frames(1);
            if (HasFatalFailure()) return false;
        }
        return done();
    }
    bd::SceneObject* canvasChild(const std::string& name) const {
        bd::SceneObject* canvas = &scene.canvas->object();
        for (std::size_t i = 0; i < canvas->childCount(); ++i)
            if (canvas->child(i)->name() == name) return canvas->child(i);
        return nullptr;
    }
    bool ready() const {
        const bd::SceneObject* loading = canvasChild("Loading");
        const bd::PanelGroup* g = loading ? loading->get<bd::PanelGroup>() : nullptr;
        return scene.levels->b_LevelPrepRdy && g && !g->blocksPointerHits;
    }
    // Waits for the level, then taps "tap to play" with the mouse.
    void startRun() {
        for (int i = 0; i < 600 && !ready(); ++i) frames(1);
        ASSERT_TRUE(ready()) << "the level never became ready";
        frames(30);
        const bd::SceneObject* clickArea = engine->scene().findByName("Click Area");
        ASSERT_NE(clickArea, nullptr);
        click(*clickArea);
        ASSERT_TRUE(VQ_GameplayManager::instance && VQ_GameplayManager::instance->b_GameplayActive);
    }
    PlayScene scene;
    bool ghost = false;  // the ghost of the level's best run in the scene (off, as in every test)
};

}  // namespace
