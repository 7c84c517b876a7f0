// The window mode on SDL's offscreen video driver (no display): a frame is drawn and presented,
// SDL events become the engine's input (pointer in drawable pixels with y up, keys, touches),
// the application's pause, resume and quit reach the scene once each, and resizing reaches the
// camera and the canvas. Events are injected with SDL_PushEvent, as SDL itself queues them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioSystem.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/WindowApp.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/gl/GlDriverPin.h"
#include "platform/ui/Canvas.h"

using namespace bd;

namespace {

// Each test queues SDL events through the fixture's helpers and then calls step(), which runs one
// frame; everything queued between two steps belongs to the same frame, and the assertions read
// what that frame left in the engine. The fixture owns an Engine and a WindowApp built on a
// reference to it, so the app has to go first whenever the two are replaced. Tests about pausing,
// quitting, drawing or resizing call engine->begin() before their first step, while the input
// tests run without it. Pause, resume and quit calls are written by a scene component into a
// vector of the fixture.
constexpr float kDt = 1.f / 60.f;

// Counts the application's life calls it hears.
struct LifeRecorder : Component {
    // Not owned and not checked for null: open() sets it right after adding the component, before
    // a frame can deliver a call.
    std::vector<std::string>* calls = nullptr;
    void onApplicationPause(bool paused) override { calls->push_back(paused ? "pause" : "resume"); }
    void onApplicationQuit() override { calls->push_back("quit"); }
};

class WindowAppTest : public ::testing::Test {
  protected:
    // A fatal failure inside open() here makes GoogleTest skip the test body, so the tests can use
    // app and engine without checking them.
    void SetUp() override { open(false); }
    // Options for the next open(): the tests start from the defaults.
    std::optional<Color> launchColor;
    // The app refers to the engine, so it goes first; the folder is removed last, when the engine
    // that was given it is gone.
    void TearDown() override {
        app.reset();
        engine.reset();
        std::filesystem::remove_all(folder);
    }

    // Builds everything anew and may be called again within a test. References into the earlier
    // engine's scene are dead afterwards, but the calls recorded so far are kept.
    void open(bool realAudio) {
        // Without these resets, assigning the new engine below would destroy the old one while the
        // old app still referred to it.
        app.reset();
        engine.reset();
        // The process id keeps test processes running side by side apart; a second open() in one
        // process uses the same folder.
        folder = std::filesystem::temp_directory_path() / ("beltdrop-window-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        EngineOptions eo;
        eo.saveFolder = folder;
        eo.realAudio = realAudio;
        engine = std::make_unique<Engine>(eo);
        WindowOptions wo;
        // Frames must not wait for a display's refresh, so that tests run as fast as they can
        // draw.
        wo.vsync = false;
        wo.videoDriver = "offscreen";
        // Read only here, so a test has to set launchColor before it calls open().
        wo.launchColor = launchColor;
        app = std::make_unique<WindowApp>(*engine, wo);
        ASSERT_TRUE(app->open()) << "the window mode needs SDL's offscreen video driver and a GL context";
        bd::pinGlDrivers();
        // The scene belongs to the engine, so each new engine needs a recorder of its own.
        auto& recorder = engine->scene().create("Life").add<LifeRecorder>();
        recorder.calls = &calls;
    }

    // SDL copies the event into its queue, so a local one is enough. It returns 1 when queued, 0
    // when filtered out and a negative value on failure; only 1 passes.
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // Positions are window coordinates with y down. `which` is the mouse's id: 0 stands for a real
    // mouse, SDL_TOUCH_MOUSEID for one made from a touch. Relative motion stays zero, so the
    // deltas the tests expect must come from the positions.
    void mouse(Uint32 type, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        // Motion and button events are different members of SDL's event union with different
        // layouts, so the position must go into the one that matches the type.
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x, e.motion.y = y, e.motion.which = which;
        } else {
            e.button.button = SDL_BUTTON_LEFT, e.button.x = x, e.button.y = y, e.button.which = which;
        }
        push(e);
    }
    // SDL gives finger positions as fractions of the window, 0 to 1 with y down. The touch device
    // is the same for all fingers; only the finger id tells them apart.
    void finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x, e.tfinger.y = y;
        push(e);
    }
    // Only the type and the keycode are filled in: the type alone tells press from release, and
    // the scancode stays zero.
    void key(Uint32 type, SDL_Keycode code) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = code;
        push(e);
    }
    void window(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        e.window.windowID = SDL_GetWindowID(app->window());
        push(e);
    }
    void simple(Uint32 type) {
        SDL_Event e{};
        e.type = type;
        push(e);
    }
    // False once the application has quit or the window is closed; tests that are not about that
    // ignore the result.
    bool step() { return app->frame(kDt); }
    const Input& input() { return engine->input(); }
    int count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }

    std::filesystem::path folder;
    // Declared before app, so that plain member destruction would also take the app first.
    std::unique_ptr<Engine> engine;
    std::unique_ptr<WindowApp> app;
    // Written through LifeRecorder's raw pointer; TearDown() destroys the engine, and the recorder
    // with it, before this vector goes.
    std::vector<std::string> calls;
};

TEST_F(WindowAppTest, AFramePresentsTheSceneAndCanBeSavedAsPng) {
    SceneObject& camObject = engine->scene().create("Camera");
    camObject.setPosition({0.f, 0.f, -10.f});
    camObject.add<Camera>().setMain(true);
    SceneObject& back = engine->scene().create("Backdrop");
    back.setPosition({0.f, 0.f, 5.f});
    back.setLocalScale({12.f, 17.5f, 1.f});
    // The first and third vertex colours lie on the bottom edge, the second and fourth on the top,
    // which gives a vertical blend from red to blue.
    back.add<MeshRenderer>(MeshKind::Quad,
                           Material::create("Back", Color::white(), MaterialLook::VertexColor))
        .mesh()
        .setColors({Color::red(), Color::blue(), Color::red(), Color::blue()});
    engine->begin();
    // Has to be asked for before the frame is drawn.
    app->keepNextFrame();
    ASSERT_TRUE(step());
    // The default window size; the expected positions in the other tests rest on it, such as 960 -
    // 200 = 760 for a y turned upwards.
    EXPECT_EQ(app->drawableWidth(), 540);
    EXPECT_EQ(app->drawableHeight(), 960);
    EXPECT_EQ(app->renderer().stats().drawCalls, 1);

    FramePixels px;
    ASSERT_TRUE(app->captureFrame(px));
    // On the offscreen driver the front buffer holds the same picture; the kept copy is only
    // handed out for the frame it was taken from.
    FramePixels front;
    ASSERT_TRUE(step());
    ASSERT_TRUE(app->captureFrame(front));
    // Nothing in the scene changed between the two frames, so the two ways of capturing must agree
    // byte for byte.
    EXPECT_EQ(front.rgba, px.rgba);
    ASSERT_EQ(px.width, 540);
    ASSERT_EQ(px.height, 960);
    EXPECT_GT(px.at(270, 955).r, 200);  // row 0 is the top: the bottom is red
    EXPECT_LT(px.at(270, 955).b, 60);
    EXPECT_GT(px.at(270, 4).b, 200);
    EXPECT_LT(px.at(270, 4).r, 60);

    const std::filesystem::path png = folder / "frame.png";
    ASSERT_TRUE(WindowApp::writePng(png, px));
    std::ifstream in(png, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    // A PNG's first byte is not a letter; the three after it spell the name. A failed read leaves
    // zeros and does not match.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

// Start-up timing: without a launch colour the first presented frame is the first frame of the
// scene; with one, a frame is presented while the window opens, before any frame of the scene.
TEST_F(WindowAppTest, TheFirstPresentedFrameIsTheLaunchFrameWhenThereIsOne) {
    EXPECT_FALSE(app->firstPresent().presented);
    ASSERT_TRUE(step());
    ASSERT_TRUE(app->firstScenePresent().presented);
    // One present serves as both records, so the times are equal exactly, not just close.
    EXPECT_EQ(app->firstPresent().at, app->firstScenePresent().at);
    EXPECT_GT(app->firstPresent().bootSeconds, WindowApp::processStartSinceBoot());

    launchColor = Color(0.7f, 0.87f, 1.f);
    open(false);
    ASSERT_TRUE(app->firstPresent().presented) << "presented inside open()";
    EXPECT_FALSE(app->firstScenePresent().presented);
    // A copy, so the last check can compare it with what the app reports after another frame.
    const auto launched = app->firstPresent().at;
    ASSERT_TRUE(step());
    ASSERT_TRUE(app->firstScenePresent().presented);
    EXPECT_GT(app->firstScenePresent().at, launched);
    EXPECT_EQ(app->firstPresent().at, launched) << "the first presented frame stays the launch frame";
}

TEST_F(WindowAppTest, WritingAPngWhereNoFileCanBeLogsAnError) {
    LogCapture log;
    FramePixels px;
    px.width = px.height = 2;
    // 2 x 2 pixels of four bytes each: the buffer matches the size, so only the path can make the
    // write fail.
    px.rgba.assign(16, 255);
    EXPECT_FALSE(WindowApp::writePng(folder / "missing-folder" / "x.png", px));
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(WindowAppTest, MouseDragReachesInputInDrawablePixelsWithYUp) {
    mouse(SDL_MOUSEBUTTONDOWN, 100, 200);
    step();
    EXPECT_TRUE(input().pointerDown());
    EXPECT_EQ(input().pointerPosition(), Vec2(100.f, 760.f));
    mouse(SDL_MOUSEMOTION, 150, 180);
    step();
    EXPECT_TRUE(input().pointerHeld());
    EXPECT_FALSE(input().pointerDown());
    // From (100, 760) to (150, 960 - 180 = 780) is 50 right and 20 up. The axis reports a tenth of
    // the pixels, hence 5.
    EXPECT_EQ(input().pointerDelta(), Vec2(50.f, 20.f));
    EXPECT_FLOAT_EQ(input().axis("Mouse X"), 5.f);
    mouse(SDL_MOUSEBUTTONUP, 150, 180);
    step();
    EXPECT_TRUE(input().pointerUp());
}

// The release is held back by a frame; otherwise code that looks once a frame would find the press
// already over.
TEST_F(WindowAppTest, ATapWithinOneFrameIsHeldForThatFrameAndReleasedInTheNext) {
    mouse(SDL_MOUSEBUTTONDOWN, 10, 10);
    mouse(SDL_MOUSEBUTTONUP, 10, 10);
    step();
    EXPECT_TRUE(input().pointerDown());
    step();
    EXPECT_TRUE(input().pointerUp());
    step();
    EXPECT_FALSE(input().pointerHeld());
    EXPECT_FALSE(input().pointerUp());
}

TEST_F(WindowAppTest, AFrameSeesWhereAPressThatMovedWithinItBegan) {
    mouse(SDL_MOUSEBUTTONDOWN, 100, 500);
    mouse(SDL_MOUSEMOTION, 160, 500);
    mouse(SDL_MOUSEBUTTONUP, 180, 500);
    step();
    EXPECT_TRUE(input().pointerDown());
    // The position is that of the last event in the queue, the release at 180, even though the
    // release itself is reported a frame later.
    EXPECT_EQ(input().pointerPosition(), Vec2(180.f, 460.f));
    EXPECT_EQ(input().pointerPressPosition(), Vec2(100.f, 460.f));
    step();
    EXPECT_TRUE(input().pointerUp());
}

TEST_F(WindowAppTest, FirstFingerIsThePointerAndOneGestureNeverBecomesTwo) {
    finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f);
    mouse(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_TOUCH_MOUSEID);  // SDL's mouse copy of the touch
    step();
    EXPECT_TRUE(input().pointerDown());
    // 0.5 x 540 = 270 and (1 - 0.25) x 960 = 720. Had the mouse copy been followed, the pointer
    // would be at (10, 950).
    EXPECT_EQ(input().pointerPosition(), Vec2(270.f, 720.f));
    EXPECT_EQ(input().touchCount(), 1);

    // A second finger and a real mouse do not take the pointer over.
    finger(SDL_FINGERDOWN, 8, 0.1f, 0.1f);
    finger(SDL_FINGERMOTION, 8, 0.2f, 0.2f);
    mouse(SDL_MOUSEBUTTONDOWN, 500, 500);
    finger(SDL_FINGERMOTION, 7, 0.6f, 0.25f);
    step();
    EXPECT_EQ(input().touchCount(), 2);
    // Finger 7 still leads: 0.6 x 540 = 324. The mouse press adds nothing to the touch count.
    EXPECT_EQ(input().pointerPosition(), Vec2(324.f, 720.f));
    finger(SDL_FINGERUP, 8, 0.2f, 0.2f);
    step();
    EXPECT_TRUE(input().pointerHeld());
    EXPECT_EQ(input().touchCount(), 1);
    finger(SDL_FINGERUP, 7, 0.6f, 0.25f);
    // This mouse press was not taken as the pointer, so its release has no gesture to end; the
    // pointer goes up because finger 7 does.
    mouse(SDL_MOUSEBUTTONUP, 500, 500);
    step();
    EXPECT_TRUE(input().pointerUp());
    EXPECT_EQ(input().touchCount(), 0);
}

TEST_F(WindowAppTest, MouseTouchCopiesDoNotDoubleAMouseGesture) {
    // With SDL_HINT_MOUSE_TOUCH_EVENTS on, a mouse drag also arrives as finger events.
    mouse(SDL_MOUSEBUTTONDOWN, 54, 96);
    finger(SDL_FINGERDOWN, 0, 0.1f, 0.1f);
    step();
    EXPECT_TRUE(input().pointerDown());
    mouse(SDL_MOUSEMOTION, 108, 96);
    finger(SDL_FINGERMOTION, 0, 0.2f, 0.1f);
    step();
    // Both streams name the same points (54 / 540 = 0.1, 96 / 960 = 0.1), so the drag is 54
    // pixels; counted twice it would be 108.
    EXPECT_EQ(input().pointerDelta(), Vec2(54.f, 0.f));
}

TEST_F(WindowAppTest, KeysReachInputAndTheKeyHookInsideTheFrame) {
    std::vector<std::pair<Key, bool>> heard;
    std::uint64_t frameOfHook = 0;
    Engine* e = engine.get();
    app->setKeyHook([&heard, &frameOfHook, e](Key k, bool down) {
        heard.emplace_back(k, down);
        frameOfHook = e->frames();
    });
    key(SDL_KEYDOWN, SDLK_LEFT);
    key(SDL_KEYDOWN, SDLK_x);  // not one of the game's keys
    step();
    EXPECT_TRUE(input().keyPressed(Key::Left));
    EXPECT_FLOAT_EQ(input().axis("Horizontal"), -1.f);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(Key::Left, true));
    // The two agree only if the hook ran after the engine had moved its frame count on.
    EXPECT_EQ(frameOfHook, engine->frames());
    key(SDL_KEYUP, SDLK_LEFT);
    key(SDL_KEYDOWN, SDLK_ESCAPE);
    key(SDL_KEYUP, SDLK_ESCAPE);
    step();
    EXPECT_FALSE(input().keyHeld(Key::Left));
    EXPECT_TRUE(input().keyPressed(Key::Escape));  // pressed and released between two frames
    step();
    EXPECT_FALSE(input().keyHeld(Key::Escape));
    // Left down and up, then Escape down and up; the x key does not reach the hook.
    EXPECT_EQ(heard.size(), 4u);
}

TEST_F(WindowAppTest, TypedTextAndBackspacesReachTheirHooks) {
    std::string typed;
    int erased = 0;
    // The hook gets a view that owns no text, so it appends a copy at once.
    app->setTextHook([&typed](std::string_view t) { typed += t; });
    app->setBackspaceHook([&erased] { ++erased; });
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "4.5");
    push(e);
    key(SDL_KEYDOWN, SDLK_BACKSPACE);
    step();
    EXPECT_EQ(typed, "4.5");
    EXPECT_EQ(erased, 1);
}

TEST_F(WindowAppTest, QuitReachesTheSceneOnceWhateverAsksForIt) {
    engine->begin();
    step();
    simple(SDL_QUIT);
    simple(SDL_APP_TERMINATING);
    window(SDL_WINDOWEVENT_CLOSE);
    // All three requests are handled in one frame, which already returns false; later frames do
    // the same without telling the scene again.
    EXPECT_FALSE(step());
    EXPECT_TRUE(engine->quitting());
    EXPECT_EQ(count("quit"), 1);
    EXPECT_FALSE(step());
    EXPECT_EQ(count("quit"), 1);
}

TEST_F(WindowAppTest, PauseAndResumeFollowTheApplicationsLife) {
    engine->begin();
    step();
    window(SDL_WINDOWEVENT_MINIMIZED);
    step();
    EXPECT_TRUE(app->paused());
    window(SDL_WINDOWEVENT_FOCUS_LOST);  // still the same pause
    step();
    EXPECT_EQ(count("pause"), 1);
    window(SDL_WINDOWEVENT_RESTORED);  // not focused yet: still paused
    step();
    EXPECT_TRUE(app->paused());
    EXPECT_EQ(count("resume"), 0);
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    step();
    EXPECT_FALSE(app->paused());
    EXPECT_EQ(count("resume"), 1);

    // No focus event comes with this pair: the window had focus when it went to the background, so
    // returning to the foreground is enough to resume.
    simple(SDL_APP_WILLENTERBACKGROUND);
    step();
    EXPECT_EQ(count("pause"), 2);
    simple(SDL_APP_DIDENTERFOREGROUND);
    step();
    EXPECT_EQ(count("resume"), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume", "pause", "resume"}));
}

TEST_F(WindowAppTest, LosingFocusLetsGoOfThePointerAndKeys) {
    mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
    key(SDL_KEYDOWN, SDLK_RIGHT);
    step();
    // The second frame turns the fresh press into a plain hold.
    step();
    ASSERT_TRUE(input().pointerHeld());
    // No button or key release is queued: after losing focus the window may not hear of one, and
    // the drag and the key would stay stuck.
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    step();
    EXPECT_TRUE(input().pointerUp());
    EXPECT_FALSE(input().keyHeld(Key::Right));
}

TEST_F(WindowAppTest, ResizingReachesTheCameraTheCanvasAndThePicture) {
    SceneObject& camObject = engine->scene().create("Camera");
    Camera& camera = camObject.add<Camera>();
    camera.setMain(true);
    Canvas& canvas = engine->scene().create("Canvas").add<Canvas>();
    std::vector<Vec2> heard;
    engine->setScreenSizeHook(
        [&heard](int w, int h) { heard.emplace_back(static_cast<float>(w), static_cast<float>(h)); });
    engine->begin();
    step();
    EXPECT_EQ(camera.pixelWidth(), 540);
    // Drops any sizes reported during start-up, so that only the resize is counted.
    heard.clear();
    SDL_SetWindowSize(app->window(), 360, 640);
    app->keepNextFrame();
    step();
    EXPECT_EQ(app->drawableWidth(), 360);
    EXPECT_EQ(app->drawableHeight(), 640);
    EXPECT_EQ(camera.pixelWidth(), 360);
    EXPECT_EQ(camera.pixelHeight(), 640);
    EXPECT_EQ(canvas.screenSize(), Vec2(360.f, 640.f));
    EXPECT_EQ(heard, std::vector<Vec2>{Vec2(360.f, 640.f)}) << "the engine's screen-size path ran once";
    // 540 / 360 = 1.5: a pixel of the narrower window covers more reference units.
    EXPECT_FLOAT_EQ(input().referenceUnitsPerPixel(), 1.5f);
    FramePixels px;
    ASSERT_TRUE(app->captureFrame(px));
    EXPECT_EQ(px.width, 360);
    EXPECT_EQ(px.height, 640);
    // A pointer is measured against the new size.
    mouse(SDL_MOUSEBUTTONDOWN, 0, 0);
    step();
    // The top edge is now 640 - 0 = 640; with the old height it would be 960.
    EXPECT_EQ(input().pointerPosition(), Vec2(0.f, 640.f));
}

// Calls frame() directly because step() passes a fixed time. Five seconds become 0.1 and a
// negative time becomes 0, read from the unscaled delta so that the time scale plays no part.
TEST_F(WindowAppTest, LongFramesAreClampedForTheEngine) {
    app->frame(5.f);
    EXPECT_FLOAT_EQ(engine->clock().unscaledDeltaTime(), 0.1f);
    app->frame(-1.f);
    EXPECT_FLOAT_EQ(engine->clock().unscaledDeltaTime(), 0.f);
}

TEST_F(WindowAppTest, RealSoundIsTheEnginesAndClosesBeforeSdl) {
    open(true);
    // SDL_AUDIODRIVER=dummy (set by the test launcher) gives a device; without one it is muted.
    step();
    app->close();
    EXPECT_FALSE(app->isOpen());
    // Closing mutes the engine's audio while the engine itself lives on, so this holds whether or
    // not a device was opened.
    EXPECT_TRUE(engine->audio().muted());
    EXPECT_FALSE(app->frame(kDt));
}

// Does without the fixture, whose SetUp() demands that opening succeeds. The engine is declared
// before the app and so outlives it.
TEST(WindowAppOpenTest, AMissingVideoDriverFailsWithAnError) {
    LogCapture log;
    EngineOptions eo;
    eo.saveFolder = std::filesystem::temp_directory_path();
    Engine engine(eo);
    WindowOptions wo;
    wo.videoDriver = "no-such-driver";
    WindowApp app(engine, wo);
    EXPECT_FALSE(app.open());
    EXPECT_FALSE(app.isOpen());
    // Fatal, because back() on an empty list would be undefined. Other messages may come before
    // the error, so only the last one is checked.
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries().back().level, LogLevel::Error);
    EXPECT_NE(log.entries().back().message.find("WindowApp: SDL video does not start"), std::string::npos);
    EXPECT_FALSE(app.frame(kDt));
}

}  // namespace
