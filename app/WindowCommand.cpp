/*
 * Runs the play scene, a recorded replay, the sandbox and the icon in a window, visible or
 * offscreen. Each mode turns its options into engine options, hands the engine to a window app,
 * opens the window and builds its scene before the engine begins and frames run. The window mode
 * keeps its state in one heap-held WindowRun: its end-of-frame hook records, observes and decides,
 * and its before-frame hook swaps the engine when the daily challenge starts or ends. A picture
 * comes from a frame that was asked for with keepNextFrame before it was drawn.
 */
#include "app/WindowCommand.h"
#include "app/WindowRun.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>

#include <nlohmann/json.hpp>

#include <memory>
#include "app/DailyScene.h"
#include "app/PlayInput.h"
#include "app/ReplayCommand.h"
#include "app/ReplayPlayer.h"
#include "app/ReplayRecorder.h"
#include "app/RunHash.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "levels/VQ_LevelGenerator.h"
#include "online/DailyService.h"
#include "platform/storage/ResourceStore.h"
#include "platform/storage/SaveStore.h"

#include "devtools/Autopilot.h"
#include "devtools/DevPanelSwitch.h"
#include "devtools/ViewportHandler.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Haptics.h"
#include "platform/engine/WindowApp.h"
#include "platform/render/ParticleEffect.h"
#include "platform/render/gl/GlDebugLines.h"
#include "platform/scene/SceneObject.h"
#include "platform/storage/ResourceStore.h"
#include "platform/storage/WritePersistence.h"
#include "platform/ui/UiSystem.h"
#include "session/VQ_GameplayManager.h"
#include "ui/VQ_AudioManager.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

// Takes only the seed from the run's options. The save folder comes from the settings, so the
// daily challenge can pass a copy of them that points at its scratch folder.
bd::EngineOptions engineOptions(const WindowRunOptions& o, const GameSettings& settings, bool sound) {
    bd::EngineOptions eo;
    eo.seed = o.seed;
    eo.saveFolder = settings.dataDir;
    eo.realAudio = sound;
    eo.openAudioLater = true;  // the window opens it after its launch frame
    return eo;
}

// --level-file: an empty name or a file that reads; otherwise says so on stderr.
bool levelFileReads(const std::string& file) {
    // The temporary stream only tests that the file opens; the text itself is registered later, in
    // buildInWindow.
    if (file.empty() || std::ifstream(file, std::ios::binary)) return true;
    std::cerr << "beltdrop: --level-file: cannot read " << file << std::endl;
    return false;
}

// The play scene in an open window, with the input the window mode gives it; with `recorder`,
// a recorder of its frames too (the hooks hand it what they get).
PlayScene buildInWindow(bd::Engine& engine, bd::WindowApp& app, const WindowRunOptions& o, bool devPanel,
                        WindowCommand::DebugLines* lines,
                        std::unique_ptr<ReplayRecorder>* recorder = nullptr) {
    PlaySceneOptions po;
    po.offer = o.offer;
    po.autoplay = o.autoplay;
    // The scene is laid out in drawable pixels, which on a high-density screen can be more than
    // the window size asked for in the options.
    po.width = app.drawableWidth();
    po.height = app.drawableHeight();
    // A daily challenge's own game gets no tuning panel, whatever the caller asks for.
    po.devPanel = devPanel && o.dailyDay == 0;
    po.daily = o.dailyDay != 0;
    // Either flag opens the daily screen: daily comes from the player's options, openDaily from
    // beforeFrame when the player's game comes back after a challenge.
    po.openDaily = o.openDaily || o.daily;
    po.ghost = o.ghost;
    PlayScene scene = BuildPlayScene(engine, po);
    // The callers checked that it reads (levelFileReads).
    if (!o.levelFile.empty()) engine.resources().addTextFile("DefaultLevelData", o.levelFile);
    if (scene.autopilot) {
        // The hook captures the pilot's pointer by value because `scene` is a local that is
        // returned; a reference to it would dangle after the return.
        Autopilot* pilot = scene.autopilot;
        engine.setInputSource([pilot](bd::Input& input) { pilot->ApplyInput(input); });
    }
    // Stays null without a recorder, and the hooks below test it on each event. They hold a plain
    // pointer, so the caller's recorder has to live as long as these hooks can fire.
    ReplayRecorder* rec = nullptr;
    if (recorder) {
        *recorder = std::make_unique<ReplayRecorder>(
            engine, scene, ReplayRecorder::Setup{o.seed, o.offer, po.devPanel, !scene.autopilot, o.dailyDay});
        rec = recorder->get();
    }
    // Typing goes to the focused input field of the UI (the tuning panel's fields).
    const PlayKeys keys{&engine.ui(), scene.devPanelSwitch, lines ? &lines->on : nullptr};
    // The recorder is told before the UI acts on the text, so the input is noted ahead of its
    // effects. The backspace and key hooks keep the same order.
    app.setTextHook([keys, rec](std::string_view text) {
        if (rec) rec->noteText(text);
        keys.text(text);
    });
    app.setBackspaceHook([keys, rec] {
        if (rec) rec->noteBackspace();
        keys.backspace();
    });
    app.setKeyHook([keys, rec](bd::Key key, bool down) {
        if (rec) rec->noteKey(key, down);
        keys.key(key, down);
    });
    // Left/Right (A/D) drag the bars like a finger when no real pointer is down.
    if (!scene.autopilot) InstallKeyboardDrag(engine, po.width, po.height);
    return scene;
}

}  // namespace

// Splits at the first 'x' and demands that each side is a whole number with nothing left over.
// "540x960" gives 540 and 960; "x960", "540x" and "540x960x2" are refused. The outputs are written
// only on success, so a caller's defaults survive a bad text.
bool WindowCommand::parseSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The first parse ends at the 'x' and must stop exactly there, so "54ax960" fails on a.ptr. An
    // empty side fails with an error code, and so does a number too large for an int.
    auto a = std::from_chars(begin, begin + x, w);
    auto b = std::from_chars(begin + x + 1, end, h);
    if (a.ec != std::errc() || a.ptr != begin + x || b.ec != std::errc() || b.ptr != end) return false;
    // Negative numbers do parse, and are turned away here by the lower bound.
    if (w < 16 || h < 16 || w > 8192 || h > 8192) return false;
    width = w;
    height = h;
    return true;
}

namespace {

constexpr int kSmashVibrationMs = 25;
constexpr int kDeathVibrationMs = 120;

}  // namespace

// A file name for a replay saved now: the local date and time, and a number when that is taken.
std::filesystem::path FreshReplayPath(const std::filesystem::path& folder) {
    // Two replays saved within the same second get the same stamp; the loop below then tries the
    // endings -2, -3 and so on before the extension.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "beltdrop-%Y%m%d-%H%M%S", &local);
    std::filesystem::path p = folder / (std::string(stamp) + std::string(Replay::kExtension));
    for (int n = 2; std::filesystem::exists(p) && n < 1000; ++n)
        p = folder / (std::string(stamp) + "-" + std::to_string(n) + std::string(Replay::kExtension));
    return p;
}

// Writes what has been recorded so far, with a summary taken at this moment, into the replays
// folder under the player's save folder. It dereferences the recorder, so it must be called only
// while the run has one.
std::string WindowRun::SaveReplayNow(WindowRun& run) {
    const nlohmann::ordered_json summary =
        run.stats.summary(run.scene, run.engine->frames(), run.engine->clock().time());
    return SaveReplayOnDevice(*run.recorder, summary, run.saveFolder / "replays");
}

// The hooks capture this object's address, so a WindowRun must stay where it is while frames run.
// The end-of-frame hook sits on the engine, which is why a switched-in engine needs this call
// again.
void WindowRun::installHooks() {
    WindowRun* r = this;
    engine->setEndOfFrameHook([r] { r->endOfFrame(); });
    app->setBeforeFrameHook([r] { r->beforeFrame(); });
}

// Runs after each engine frame. The frame is recorded and observed first, because the replay
// saving, the digest and the final summary below read those results.
void WindowRun::endOfFrame() {
    if (recorder) recorder->endFrame();
    // Fed here, directly, and not through DebugLines::install, since this function already is the
    // engine's end-of-frame hook.
    debugLines.feed(engine->scene(), app->renderer().debugLines());
    stats.observe(scene);
    saveReplayIfAsked();
    if (hashes.isOpen()) hashes.observe(*engine, scene);
    keepRun();
    // A short buzz on a smash, a longer one on a death (where the device can).
    const VQ_GameplayManager* gm = scene.gameplay;
    // Smashes are counted by how often the ground-break effect has played; without a gameplay
    // manager or that effect the count is 0 and nothing buzzes.
    const std::uint64_t smashes = gm && gm->ps_HitGroundBreak ? gm->ps_HitGroundBreak->playCount() : 0;
    if (smashes > smashesSeen) bd::vibrate(kSmashVibrationMs);
    if (stats.deaths > deathsSeen) bd::vibrate(kDeathVibrationMs);
    // Stored even when the counts went down. After a game switch both start again from 0, and this
    // brings the seen values back with them, so the new game's first smash buzzes.
    smashesSeen = smashes;
    deathsSeen = stats.deaths;
    // A framesLeft of 0 from the start means no limit, and the first test keeps it from going
    // below 0. With 2, the first frame leaves 1 and the second reaches 0 and ends the run; later
    // calls find 0 and skip the block.
    if (framesLeft > 0 && --framesLeft == 0) {
        // A run of a set length (tests, benchmarks): its summary, as the sim command prints it.
        const nlohmann::ordered_json summary = stats.summary(scene, engine->frames(), engine->clock().time());
        *out << summary.dump() << std::endl;
        saveRecording(summary);
        const bd::WindowApp::FrameTimes& times = app->frameTimes();
        if (times.frames > 0)
            bd::Log::info(
                "WindowApp: " + std::to_string(times.seconds * 1000.0 / static_cast<double>(times.frames)) +
                " ms per frame over " + std::to_string(times.frames) + " frames");
        // For start-up benchmarks: the steady clock is the machine's monotonic clock, which
        // the process that started this one can compare with the time it did so.
        auto ns = [](const bd::WindowApp::FirstPresent& p) {
            return std::to_string(
                std::chrono::duration_cast<std::chrono::nanoseconds>(p.at.time_since_epoch()).count());
        };
        bd::Log::info("WindowApp: first frames presented at steady clock " + ns(app->firstPresent()) +
                      " (launch) and " + ns(app->firstScenePresent()) + " (scene)");
        // The digest file is closed before quitting; the isOpen test above then keeps any later
        // frame from being written to it.
        hashes.close();
        engine->quit();
    }
    dailyEndOfFrame();
}

// --- the daily challenge in the window --------------------------------------------------------
// The daily screen's Play ends the player's game and starts the challenge's own, a fresh game of
// the day's tower and seed in a save folder of its own and with no API traffic, recorded from its
// first frame; a second and a half after the attempt ends, the player's game starts again, keeps
// the run for sending (when ranked) and shows the daily screen. The switches happen between
// frames, and the engine that ends is destroyed only once the window has the new one.

void WindowRun::dailyEndOfFrame() {
    // A set dailyFolder is the sign that the running game is the challenge's. The early return
    // below keeps the Play button and the autoplay check out of it, so a challenge cannot start
    // another.
    if (dailyFolder) {
        dailyWatch.observe(scene);
        if (dailyWatch.ended() && engine->frames() >= dailyWatch.endFrame()) {
            // Adds up frame times once the attempt is over and its end frame is reached. At 1/60 s
            // a frame, the 1.5 s take about 90 frames.
            afterEnd += static_cast<double>(engine->clock().unscaledDeltaTime());
            if (afterEnd >= 1.5) dailySwitch = DailySwitch::Back;
        }
        return;
    }
    if (DailyPlayRequest* play = scene.dailyScreen.play.get(); play && play->requested) {
        // Cleared as it is taken, so one press starts one challenge. The switch itself waits for
        // beforeFrame, because this code runs inside a frame of the engine that would be replaced.
        play->requested = false;
        dailySwitch = DailySwitch::ToChallenge;
    }
    // With --daily --autoplay the autopilot's part is the Play button's.
    if (options.daily && options.autoplay && !dailyPlayed && scene.dailyScreen.service &&
        scene.dailyScreen.service->GetAsk() == DailyService::Ask::Ready) {
        // Lasts for the whole run. `options` keeps its daily flag when the player's game comes
        // back, so without this the autopilot would start the challenge over and over.
        dailyPlayed = true;
        dailySwitch = DailySwitch::ToChallenge;
    }
}

// Carries out the switch that the last frame's end asked for. The order matters throughout: read
// what is needed from the old game, hand the window the new engine, destroy the old game, then
// build and begin the new one.
void WindowRun::beforeFrame() {
    // Taking the request also clears it, so it acts once. A request made in the frame that also
    // ended the run is dropped by the test below.
    const DailySwitch what = std::exchange(dailySwitch, DailySwitch::None);
    if (what == DailySwitch::None || engine->quitting()) return;
    std::unique_ptr<bd::Engine> old = std::move(engine);
    std::unique_ptr<ReplayRecorder> oldRecorder = std::move(recorder);
    const PlayScene oldScene = scene;  // its pointers are good until `old` goes
    // Works on a copy: the stored options must stay the player's, because the way back starts from
    // them again.
    WindowRunOptions o = options;
    // Otherwise the challenge's own game would open the daily screen. The way back asks for that
    // screen through openDaily instead.
    o.daily = false;
    if (what == DailySwitch::ToChallenge) {
        // Copied now, because the service belongs to the old scene and the challenge is needed
        // until its run is queued.
        challenge = oldScene.dailyScreen.service ? oldScene.dailyScreen.service->GetChallenge()
                                                 : DailyService::Challenge{};
        old->quit();
        dailyFolder = std::make_unique<ReplayScratchFolder>();
        // Applied before the new scene is built, so the challenge's game starts with the offline
        // address, no key and the scratch data folder.
        ApplySettings(ResolveSettings(kOfflineApiUri, {}, dailyFolder->path().string()));
        o.seed = challenge.seed;
        // The offer never answers here, so no earned reward can change a challenge run.
        o.offer = OfferMode::None;
        o.dailyDay = challenge.day;
        GameSettings scratch = settings;
        scratch.dataDir = dailyFolder->path().string();
        engine = std::make_unique<bd::Engine>(engineOptions(o, scratch, true));
        // The watch and the wait start afresh, or the end of an earlier challenge would send this
        // one straight back.
        dailyWatch = DailyRunWatch{};
        afterEnd = 0.0;
    } else {
        // The attempt, as recorded, goes to the player's queue (ranked challenges only).
        const nlohmann::ordered_json summary = stats.summary(oldScene, old->frames(), old->clock().time());
        if (oldRecorder && challenge.ranked) {
            // Opened on the player's own folder, since the engine that just ended saved into the
            // scratch folder. A run that cannot be queued is logged, and the player's game comes
            // back all the same.
            bd::SaveStore saves(settings.dataDir);
            if (!DailyService::QueueRun(saves, challenge, dailyWatch.score(),
                                        oldRecorder->replay(summary).encode()))
                bd::Log::error("Daily: the run could not be kept for sending");
        }
        old->quit();
        // Puts the player's settings back in place of the offline ones before the player's scene
        // is built.
        ApplySettings(settings);
        o.openDaily = true;
        engine = std::make_unique<bd::Engine>(engineOptions(o, settings, true));
    }
    app->switchEngine(*engine);
    // The game's controllers publish themselves in process-wide fields that the first one
    // created keeps: the old game goes before the new one is built.
    scene = PlayScene{};
    // The recorder was built on the old engine, so it goes before that engine does.
    oldRecorder.reset();
    old.reset();
    stats = RunStats{};
    // Besides building the scene, this replaces the window's text, backspace and key hooks, whose
    // captures still point at the UI and recorder just destroyed. The tuning panel is asked for
    // only in the player's own game.
    scene = buildInWindow(*engine, *app, o, what == DailySwitch::Back, &debugLines, &recorder);
    if (what == DailySwitch::ToChallenge)
        engine->resources().addText("DefaultLevelData", challenge.levelText);
    if (scene.saveReplay && what == DailySwitch::Back) scene.saveReplay->enable();
    installHooks();
    // The engine begins before the recorder, the same order as at first start, and both before the
    // new game's first frame.
    engine->begin();
    recorder->begin();
    // Ends the challenge state for dailyEndOfFrame. The folder is held until now because the old
    // engine had its saves in it.
    if (what == DailySwitch::Back) dailyFolder.reset();
}

// Checks the settings and the level file before any window appears, then fills one WindowRun and
// gives it to RunWindowToEnd.
int WindowCommand::runWindow(const WindowRunOptions& o, std::ostream& out) {
    // On the heap because the hooks keep its address: moving the unique_ptr at the end passes on
    // ownership and leaves the object where it is.
    auto run = std::make_unique<WindowRun>();
    const GameSettings settings = ResolveSettings(o.apiUri, o.apiKey, o.dataDir);
    if (const std::string problem = SettingsProblem(settings); !problem.empty()) {
        std::cerr << "beltdrop: " << problem << std::endl;
        return kBadSettingExitCode;
    }
    if (!levelFileReads(o.levelFile)) return 1;
    run->engine = std::make_unique<bd::Engine>(engineOptions(o, settings, true));
    bd::Engine& engine = *run->engine;
    bd::WindowOptions wo;
    wo.width = o.width;
    wo.height = o.height;
    // With autoplay the autopilot supplies the input, so the window's own events are kept out of
    // the run.
    wo.sdlInput = !o.autoplay;
    wo.launchColor = LaunchColor();
    run->app = std::make_unique<bd::WindowApp>(engine, wo);
    bd::WindowApp& app = *run->app;
    if (!app.open()) return 1;
    // The API settings and the device's identity (a file that a first start writes) are for the
    // scene; the launch frame does not wait for them.
    ApplySettings(settings);
    run->scene = buildInWindow(engine, app, o, true, &run->debugLines, &run->recorder);
    run->recordFile = o.recordFile;
    run->saveFolder = settings.dataDir;
    if (run->scene.saveReplay) run->scene.saveReplay->enable();
    run->framesLeft = o.frames;
    run->out = &out;
    if (o.fixedStep) {
        app.setFixedFrameTime(engine.options().frameTime);
        app.setFramesPerDraw(o.framesPerDraw);
    }
    // Opened before the hooks go in and the engine begins, so the digests start with the first
    // frame.
    if (!o.hashFile.empty() && !run->hashes.open(o.hashFile)) {
        std::cerr << "beltdrop: cannot write the state digests to " << o.hashFile << std::endl;
        return 1;
    }
    // Needed before frames run: beforeFrame builds each later game from these two.
    run->options = o;
    run->settings = settings;
    run->installHooks();
    engine.begin();
    run->recorder->begin();
    run->kept =
        KeptRuns(settings.dataDir / "replays", run->scene.menus ? run->scene.menus->GetBestScore() : 0);
    return RunWindowToEnd(std::move(run));
}

// The frames are run here in a plain loop with a fixed step, so neither real time nor the screen's
// refresh sets the game's pace.
int WindowCommand::runShot(const ShotOptions& o, std::ostream& out) {
    // A default time point means the caller gave none; the fromMain times then count from here.
    const auto mainEntry = o.mainEntry == std::chrono::steady_clock::time_point{}
                               ? std::chrono::steady_clock::now()
                               : o.mainEntry;
    const GameSettings settings = ResolveSettings(o.apiUri, o.apiKey, o.dataDir);
    if (const std::string problem = SettingsProblem(settings); !problem.empty()) {
        std::cerr << "beltdrop: " << problem << std::endl;
        return kBadSettingExitCode;
    }
    if (!levelFileReads(o.levelFile)) return 1;
    ApplySettings(settings);
    bd::Engine engine(engineOptions(o, settings, false));
    bd::WindowOptions wo;
    wo.width = o.width;
    wo.height = o.height;
    wo.vsync = false;
    wo.hidden = true;
    wo.sdlInput = false;
    // Only a default: a driver named in the environment is left in charge.
    if (!std::getenv("SDL_VIDEODRIVER")) wo.videoDriver = "offscreen";
    wo.launchColor = LaunchColor();
    bd::WindowApp app(engine, wo);
    if (!app.open()) return 1;
    std::unique_ptr<ReplayRecorder> recorder;
    const PlayScene scene =
        buildInWindow(engine, app, o, false, nullptr, o.recordFile.empty() ? nullptr : &recorder);
    RunStats runStats;
    // Without a record file nothing reads the run's statistics, so no hook is set.
    if (recorder)
        engine.setEndOfFrameHook([&runStats, &scene, &recorder] {
            recorder->endFrame();
            runStats.observe(scene);
        });
    engine.begin();
    if (recorder) recorder->begin();
    const float dt = engine.options().frameTime;
    int frames = 0;
    while (frames < o.frames) {
        // With 240 frames this is true when 239 have run, just before the last one is drawn.
        if (frames + 1 == o.frames) app.keepNextFrame();  // the picture comes from the last frame
        if (!app.frame(dt)) break;
        ++frames;
    }
    // No frame has run, so the scene is drawn as it stands to have something to capture.
    if (frames == 0) {
        app.keepNextFrame();
        app.draw();
    }
    bd::FramePixels pixels;
    // The file is written only if the capture worked. A failure of either ends in exit code 1 with
    // no summary on stdout.
    const bool ok = app.captureFrame(pixels) && bd::WindowApp::writePng(o.out, pixels);
    // Read before the engine quits, while the figures still belong to the captured frame.
    const bd::RenderStats stats = app.renderer().stats();
    const bd::WindowApp::FirstPresent first = app.firstPresent(), firstScene = app.firstScenePresent();
    engine.quit();
    if (!ok) return 1;
    if (recorder) {
        std::string error;
        if (!recorder->save(o.recordFile, runStats.summary(scene, engine.frames(), engine.clock().time()),
                            error)) {
            std::cerr << "beltdrop: --record: " << error << std::endl;
            return 1;
        }
    }
    // Milliseconds to a presented frame: from the kernel's start of the process (10 ms steps; -1
    // when unknown) and from main() (0.1 ms steps).
    const double processStart = bd::WindowApp::processStartSinceBoot();
    // A frame that was never presented gives -1 for both times. A process started at 12.30 s since
    // boot with a frame at 12.67 s gives 370; 41.237 ms after main() is rounded through 412 to
    // 41.2.
    auto times = [&](const bd::WindowApp::FirstPresent& p) {
        double fromStart = -1.0, fromMain = -1.0;
        if (p.presented) {
            if (processStart >= 0.0) fromStart = std::round((p.bootSeconds - processStart) * 1000.0);
            fromMain =
                std::round(std::chrono::duration<double, std::milli>(p.at - mainEntry).count() * 10.0) / 10.0;
        }
        return nlohmann::ordered_json{{"fromProcessStart", fromStart}, {"fromMain", fromMain}};
    };
    nlohmann::ordered_json summary = {{"out", o.out},
                                      {"width", pixels.width},
                                      {"height", pixels.height},
                                      {"frames", frames},
                                      {"drawCalls", stats.drawCalls},
                                      {"meshInstances", stats.meshInstances},
                                      {"uiQuads", stats.uiQuads},
                                      {"firstFrameMs", times(first)},
                                      {"firstSceneFrameMs", times(firstScene)}};
    out << summary.dump() << std::endl;
    return 0;
}

// Plays a recorded run with its own seed and size. What the hooks and the player use lives in one
// ReplayShow on the heap, handed to ShowReplayToEnd at the end.
int WindowCommand::playReplay(const Replay& replay, const std::string& levelText,
                              const std::filesystem::path& folder, std::ostream& out) {
    auto show = std::make_unique<ReplayShow>();
    // The show keeps its own copies, and the player is given those, so nothing depends on how long
    // the caller's arguments live.
    show->replay = replay;
    show->levelText = levelText;
    show->out = &out;
    bd::EngineOptions eo;
    eo.seed = replay.seed;
    eo.saveFolder = folder;
    eo.realAudio = true;
    eo.openAudioLater = true;
    show->engine = std::make_unique<bd::Engine>(eo);
    bd::Engine& engine = *show->engine;
    bd::WindowOptions wo;
    wo.title = "beltdrop replay";
    wo.width = replay.width;
    wo.height = replay.height;
    FitReplayWindow(wo, replay);
    wo.sdlInput = false;
    wo.maxFrameTime = 10.f;  // the recorded steps, however long
    wo.lifePausesEngine = false;
    wo.launchColor = LaunchColor();
    show->app = std::make_unique<bd::WindowApp>(engine, wo);
    bd::WindowApp& app = *show->app;
    if (!app.open()) return 1;
    if (app.drawableWidth() != replay.width || app.drawableHeight() != replay.height)
        bd::Log::warning("Replay: the window is " + std::to_string(app.drawableWidth()) + " x " +
                         std::to_string(app.drawableHeight()) + " pixels, the run was played on " +
                         std::to_string(replay.width) + " x " + std::to_string(replay.height) +
                         "; it may play otherwise");
    show->scene = BuildPlayScene(engine, ReplayPlayer::sceneOptions(show->replay));
    show->player = std::make_unique<ReplayPlayer>(engine, show->scene, show->replay, show->levelText);
    ReplayShow* s = show.get();
    engine.setEndOfFrameHook([s] {
        s->player->endFrame();
        s->stats.observe(s->scene);
    });
    engine.begin();
    std::string error;
    // Asked only after begin(). A refusal ends the command with the Version refusal as exit code,
    // before a frame is played.
    if (!show->player->started(error)) {
        std::cerr << "beltdrop: replay refused: " << error << std::endl;
        return static_cast<int>(Replay::Refusal::Version);
    }
    // Each frame takes its recorded time step, and natively waits until that much time has passed
    // since the start (the browser's refresh paces its frames instead).
    app.setFramePlan([s](float& dt) {
        // The player sets dt to the recorded step; when it returns false, the frame is not paced
        // or counted.
        if (!s->player->beforeFrame(dt)) return false;
        PaceReplayFrame(*s);
        // Added after pacing, so PaceReplayFrame sees the time of the frames before this one.
        // Steps of 0.016 and 0.020 s add 0.016 before the second frame's pacing and 0.036 before
        // the third's.
        s->played += static_cast<double>(dt);
        return true;
    });
    return ShowReplayToEnd(std::move(show));
}

// Builds the icon's small scene, runs two frames and saves the second; the picture is square, with
// `size` as both sides.
int WindowCommand::runIcon(const IconOptions& o) {
    bd::EngineOptions eo;
    eo.saveFolder = std::filesystem::temp_directory_path();  // the icon's scene saves nothing
    bd::Engine engine(eo);
    bd::WindowOptions wo;
    wo.width = wo.height = o.size;
    wo.vsync = false;
    wo.hidden = true;
    wo.sdlInput = false;
    wo.resizable = false;
    if (!std::getenv("SDL_VIDEODRIVER")) wo.videoDriver = "offscreen";
    bd::WindowApp app(engine, wo);
    if (!app.open()) return 1;
    BuildIconScene(engine.scene(), o.maskable);
    engine.begin();
    app.frame(engine.options().frameTime);
    // Asked for between the two frames, so that the scene has already gone through one full frame
    // when the picture is taken.
    app.keepNextFrame();
    app.frame(engine.options().frameTime);
    bd::FramePixels pixels;
    const bool ok = app.captureFrame(pixels) && bd::WindowApp::writePng(o.out, pixels);
    engine.quit();
    return ok ? 0 : 1;
}

void WindowCommand::DebugLines::feed(const bd::Scene& scene, bd::GlDebugLines& lines) const {
    // Cleared before the test of `on`, so that switching the lines off also removes those of the
    // frame before.
    lines.clear();
    if (!on) return;
    for (const ViewportHandler* handler : ViewportHandler::Live(scene)) {
        const std::optional<ViewportHandler::Outline> outline = handler->DebugOutline();
        // A handler can have no outline to show; it is skipped and the others are still drawn.
        if (!outline) continue;
        for (const ViewportHandler::Segment& s : outline->segments) lines.add(s.from, s.to, outline->color);
    }
}

void WindowCommand::DebugLines::install(bd::Engine& engine, bd::WindowApp& app) {
    bd::GlDebugLines* lines = &app.renderer().debugLines();
    // The hook holds this object, the engine and the renderer's line list by address, and takes
    // the engine's end-of-frame hook for itself. A mode with its own hook calls feed from there.
    engine.setEndOfFrameHook([this, &engine, lines] { feed(engine.scene(), *lines); });
}

PlayScene WindowCommand::buildPlay(bd::Engine& engine, bd::WindowApp& app, const WindowRunOptions& options,
                                   bool devPanel, DebugLines* lines) {
    // Passes no recorder, so scenes built this way have their input handled but not recorded.
    return buildInWindow(engine, app, options, devPanel, lines);
}

SandboxScene WindowCommand::buildSandbox(bd::Engine& engine, bd::WindowApp& app, DebugLines& lines) {
    SandboxSceneOptions so;
    so.width = app.drawableWidth();
    so.height = app.drawableHeight();
    SandboxScene scene = BuildSandboxScene(engine, so);
    lines.on = true;
    lines.install(engine, app);
    // The hook keeps a pointer to the caller's object, which must therefore outlive the window's
    // key events.
    DebugLines* switched = &lines;
    app.setKeyHook([switched](bd::Key key, bool down) {
        // Acts on the press only; the release of the same key would otherwise switch the lines
        // straight back.
        if (down && key == bd::Key::F2) switched->on = !switched->on;
    });
    return scene;
}

int WindowCommand::runSandbox(const SandboxOptions& o, std::ostream& out) {
    // A frame count above 0 is used as it is. With 0, a picture file means 300 frames, and no
    // picture means an interactive window.
    const int frames = o.frames > 0 ? o.frames : (o.shot.empty() ? 0 : kDefaultSandboxFrames);
    const bool offscreen = frames > 0;
    DebugLines debugLines;  // outlives the engine that feeds it
    bd::EngineOptions eo;
    eo.realAudio = false;                                        // the sandbox makes no sound
    eo.saveFolder = ResolveSettings({}, {}, o.dataDir).dataDir;  // nothing in it saves; the store wants one
    bd::Engine engine(eo);
    bd::WindowOptions wo;
    wo.title = "beltdrop sandbox";
    wo.width = o.width;
    wo.height = o.height;
    if (offscreen) {
        wo.vsync = false;
        wo.hidden = true;
        if (!std::getenv("SDL_VIDEODRIVER")) wo.videoDriver = "offscreen";
    }
    bd::WindowApp app(engine, wo);
    if (!app.open()) return 1;
    buildSandbox(engine, app, debugLines);
    engine.begin();
    // The interactive sandbox ends here with the window's own exit code: no picture and no JSON
    // summary.
    if (!offscreen) {
        const int code = app.run();
        engine.quit();
        return code;
    }

    const float dt = engine.options().frameTime;
    int run = 0;
    while (run < frames) {
        if (run + 1 == frames) app.keepNextFrame();  // the picture comes from the last frame
        if (!app.frame(dt)) break;
        ++run;
    }
    bd::FramePixels pixels;
    bool ok = true;
    // Without a picture file `ok` stays true, so a run that only wants the summary does not fail
    // for lack of a capture.
    if (!o.shot.empty()) ok = app.captureFrame(pixels) && bd::WindowApp::writePng(o.shot, pixels);
    const bd::RenderStats stats = app.renderer().stats();
    const std::size_t segments = app.renderer().debugLines().segmentCount();
    const bd::Scene& scene = engine.scene();
    int pieces = 0;
    // Counts the scene's root objects named as pieces, each matching name adding 1. It is done
    // before quit(), while the scene is as the last frame left it.
    for (std::size_t i = 0; i < scene.rootCount(); ++i) pieces += scene.root(i)->name() == kSandboxPieces;
    // Needs both signs: pieces at the root and no block left. A missing block alone does not count
    // as broken.
    const bool broken = pieces > 0 && scene.findByName(kSandboxBlock) == nullptr;
    engine.quit();
    if (!ok) return 1;
    nlohmann::ordered_json summary = {{"out", o.shot},
                                      {"width", app.drawableWidth()},
                                      {"height", app.drawableHeight()},
                                      {"frames", run},
                                      {"drawCalls", stats.drawCalls},
                                      {"debugLineSegments", segments},
                                      {"blockBroken", broken},
                                      {"pieces", pieces}};
    out << summary.dump() << std::endl;
    return 0;
}
