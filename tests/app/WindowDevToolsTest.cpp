// The developer tools in the window, on SDL's offscreen video driver with SDL events injected as
// SDL queues them: the tuning panel (F1, a click on a field, backspaces, typed text, Enter) changes
// the ball's gravity while the game goes on, a three-finger tap opens and closes the panel, and
// the sandbox draws the fitted camera's outline with the debug lines that F2 switches.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OffscreenWindow.h"
#include "app/Settings.h"
#include "app/WindowCommand.h"
#include "devtools/DevPanelSwitch.h"
#include "devtools/VQ_TestParams.h"
#include "devtools/ViewportHandler.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/engine/Engine.h"
#include "platform/engine/WindowApp.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/render/gl/GlDriverPin.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/InputField.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "session/VQ_Ball.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"

namespace {

// The play scene as the window mode builds it, with the tuning panel.
class PlayInWindow : public PlayWindow {
  protected:
    void SetUp() override {
        PlayWindow::SetUp();
        if (HasFatalFailure()) return;
        scene = WindowCommand::buildPlay(*engine, *app, WindowRunOptions{}, true, &lines);
        ASSERT_NE(scene.devPanel, nullptr);
        ASSERT_NE(scene.tuning, nullptr);
        ASSERT_NE(scene.devPanelSwitch, nullptr);
    }

    // The ball's vertical acceleration in free fall over `n` frames: the median change of its
    // vertical velocity per second (a bounce in the middle is an outlier the median ignores).
    float fallAcceleration(int n) {
        const bd::RigidBody* body = scene.ball->object().get<bd::RigidBody>();
        std::vector<float> dv;
        float last = body->velocity().y;
        for (int i = 0; i < n; ++i) {
            frames(1);
            const float v = body->velocity().y;
            dv.push_back((v - last) / kDt);
            last = v;
        }
        std::nth_element(dv.begin(), dv.begin() + n / 2, dv.end());
        return dv[static_cast<std::size_t>(n / 2)];
    }

    WindowCommand::DebugLines lines;
};

TEST_F(PlayInWindow, F1OpensThePanelAndTypingTwoIntoGravityDoublesTheBallsFallAtOnce) {
    // The ball starts this run at a gravity factor of 1, so that 2 doubles it.
    scene.ball->f_GravScale = 1.f;
    engine->begin();
    EXPECT_FALSE(scene.devPanel->activeSelf()) << "hidden until asked for";
    startRun();
    frames(20);
    const float before = fallAcceleration(40);
    EXPECT_NEAR(before, -9.8f, 0.3f);

    keyTap(SDLK_F1);
    frames(1);
    ASSERT_TRUE(scene.devPanel->activeInHierarchy());
    EXPECT_TRUE(VQ_GameplayManager::instance->b_GameplayActive) << "the game goes on under the panel";
    bd::InputField* gravity = scene.tuning->inp_BallGrav;
    ASSERT_NE(gravity, nullptr);
    EXPECT_EQ(gravity->text(), "1");

    click(gravity->object());
    ASSERT_EQ(engine->ui().focusedField(), gravity);
    for (std::size_t i = 0; i < gravity->text().size() + 1; ++i) keyTap(SDLK_BACKSPACE);
    frames(1);
    EXPECT_EQ(gravity->text(), "");
    text("2");
    frames(1);
    EXPECT_EQ(gravity->text(), "2");
    EXPECT_FLOAT_EQ(scene.ball->f_GravScale, 1.f) << "nothing changes until the edit ends";

    keyTap(SDLK_RETURN);
    frames(1);
    EXPECT_FLOAT_EQ(scene.ball->f_GravScale, 2.f);
    const float after = fallAcceleration(40);
    EXPECT_NEAR(after, -19.6f, 0.5f);
    EXPECT_NEAR(after / before, 2.f, 0.08f);
    EXPECT_TRUE(VQ_GameplayManager::instance->b_GameplayActive);

    // F1 closes it again; the game still runs.
    keyTap(SDLK_F1);
    frames(1);
    EXPECT_FALSE(scene.devPanel->activeSelf());
    EXPECT_TRUE(VQ_GameplayManager::instance->b_GameplayActive);
}

TEST_F(PlayInWindow, ThreeFingersTogglePanelAndClosingEndsTheEdit) {
    engine->begin();
    frames(5);
    fingers(SDL_FINGERDOWN, 2);
    frames(1);
    fingers(SDL_FINGERUP, 2);
    frames(2);
    EXPECT_FALSE(scene.devPanel->activeSelf()) << "two fingers are not the gesture";

    fingers(SDL_FINGERDOWN, 3);
    frames(1);
    EXPECT_TRUE(scene.devPanel->activeSelf());
    frames(5);  // held: it does not flip again
    EXPECT_TRUE(scene.devPanel->activeSelf());
    fingers(SDL_FINGERUP, 3);
    frames(2);
    EXPECT_TRUE(scene.devPanel->activeSelf());

    // A field in edit when the panel closes ends its edit: the handler runs.
    bd::InputField* speed = scene.tuning->inp_BallSpeed;
    ASSERT_NE(speed, nullptr);
    click(speed->object());
    ASSERT_EQ(engine->ui().focusedField(), speed);
    for (std::size_t i = 0; i < speed->text().size(); ++i) keyTap(SDLK_BACKSPACE);
    frames(1);
    text("7.5");
    frames(1);
    EXPECT_NE(scene.ball->f_Speed, 7.5f);

    fingers(SDL_FINGERDOWN, 3);
    frames(1);
    fingers(SDL_FINGERUP, 3);
    frames(1);
    EXPECT_FALSE(scene.devPanel->activeSelf());
    EXPECT_EQ(engine->ui().focusedField(), nullptr);
    EXPECT_FLOAT_EQ(scene.ball->f_Speed, 7.5f);
}

TEST_F(PlayInWindow, ThePanelIsOnTopOfEveryScreenAndNamesEachConstant) {
    engine->begin();
    const bd::SceneObject* canvas = &scene.canvas->object();
    ASSERT_GT(canvas->childCount(), 0u);
    EXPECT_EQ(canvas->child(canvas->childCount() - 1), scene.devPanel);
    scene.devPanelSwitch->Toggle();
    frames(1);
    // Each field is what a press on it hits, above the loading overlay and the menus.
    const bd::InputField* fields[] = {scene.tuning->inp_BarMovement, scene.tuning->inp_BarInterp,
                                      scene.tuning->inp_BallSpeed,   scene.tuning->inp_BallGrav,
                                      scene.tuning->inp_Dead,        scene.tuning->inp_MaxSwipeMag};
    for (const bd::InputField* f : fields) {
        ASSERT_NE(f, nullptr);
        const bd::Rect r = f->object().get<bd::UiRect>()->screenRect();
        EXPECT_GE(r.min.x, 0.f);
        EXPECT_LE(r.max.x, static_cast<float>(app->drawableWidth()));
        EXPECT_LE(r.max.y, static_cast<float>(app->drawableHeight()));
        EXPECT_EQ(engine->ui().hitTest((r.min + r.max) * 0.5f), &f->object());
    }
    for (const char* name : {"f_BarMovementSpeed", "f_BarInterpolationSpeed", "f_Speed", "f_GravScale",
                             "f_SwipeDeadMagnitude", "f_MaxSwipeDeltaMag"})
        EXPECT_NE(engine->scene().findByName(std::string(name) + "Label"), nullptr) << name;
}

// --- the sandbox ---

class SandboxInWindow : public OffscreenWindow {
  protected:
    void SetUp() override {
        OffscreenWindow::SetUp();
        if (HasFatalFailure()) return;
        scene = WindowCommand::buildSandbox(*engine, *app, lines);
        engine->begin();
    }

    static bool outline(const bd::FramePixels::Rgba& p) { return p.r > 200 && p.g < 60 && p.b > 200; }
    static int outlinePixels(const bd::FramePixels& px) {
        int n = 0;
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x) n += outline(px.at(x, y));
        return n;
    }
    // Whether an outline pixel lies within 2 pixels of a world point, as the main camera sees it.
    bool outlineNear(const bd::FramePixels& px, const bd::Vec3& world) const {
        const bd::Vec3 s = scene.camera->worldToScreen(world);
        const int cx = static_cast<int>(s.x), cy = px.height - 1 - static_cast<int>(s.y);
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x)
                if (outline(px.at(x, y))) return true;
        return false;
    }

    WindowCommand::DebugLines lines;
    SandboxScene scene;
};

TEST_F(SandboxInWindow, AfterAFewHundredFramesTheBlockIsPiecesAndTheOutlineIsDrawn) {
    const bd::LifetimeWatch block = scene.block->watch();
    frames(299);
    const bd::FramePixels px = shot();
    EXPECT_FALSE(block.alive());
    EXPECT_EQ(engine->scene().findByName(kSandboxBlock), nullptr);
    EXPECT_NE(engine->scene().findByName(kSandboxPieces), nullptr);

    ASSERT_EQ(app->renderer().debugLines().segmentCount(), 12u);
    EXPECT_GT(outlinePixels(px), 1500);
    // The lines are where the camera's view volume is: the middle of each of its twelve edges.
    const std::optional<ViewportHandler::Outline> box = scene.viewport->DebugOutline();
    ASSERT_TRUE(box.has_value());
    for (const ViewportHandler::Segment& s : box->segments)
        EXPECT_TRUE(outlineNear(px, (s.from + s.to) * 0.5f))
            << "edge " << s.from.x << "," << s.from.y << "," << s.from.z;
}

TEST_F(SandboxInWindow, F2SwitchesTheDebugLinesOffAndOnAgain) {
    frames(5);
    EXPECT_GT(outlinePixels(shot()), 1500);

    keyTap(SDLK_F2);
    frames(1);
    EXPECT_FALSE(lines.on);
    EXPECT_EQ(app->renderer().debugLines().segmentCount(), 0u);
    EXPECT_EQ(outlinePixels(shot()), 0);

    keyTap(SDLK_F2);
    frames(1);
    EXPECT_TRUE(lines.on);
    EXPECT_GT(outlinePixels(shot()), 1500);
}

}  // namespace
