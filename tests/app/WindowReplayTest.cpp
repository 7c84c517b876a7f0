// A run played in the game's real window on an X server (Xvfb) with real pointer events (xdotool
// moves and clicks X's own pointer, which SDL reads as a player's mouse), recorded with --record,
// plays back headless under `beltdrop replay` to the same summary.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/GameBinary.h"
#include "support/GameFixture.h"

extern char** environ;

namespace {

// The first program of that name on PATH (empty when none).
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path p = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(p.c_str(), X_OK) == 0) return p.string();
        start = end + 1;
    }
    return {};
}

// Starts a program (no shell) with stdout into `outFd` (-1: ours) and the descriptors it
// inherits; its pid, or -1.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int outFd = -1) {
    std::vector<std::string> store = args;
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore(extraEnv);
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int finish(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An X server of its own on a free display, gone with this object.
class Xvfb {
  public:
    Xvfb() {
        const std::string bin = onPath("Xvfb");
        int fds[2];
        if (bin.empty() || ::pipe(fds) != 0) return;
        // -displayfd: the server picks a free display and writes its number once it takes clients.
        pid_ = start(
            {bin, "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x1100x24", "-nolisten", "tcp"},
            {});
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            finish(pid_);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The environment of a game that opens a window, under the sanitizers too: the GL driver keeps a
// little memory to the end of the process (see SandboxBinaryTest), so leaks are not checked.
std::string noLeakCheck() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
}

}  // namespace

TEST(WindowReplay, ARunPlayedWithRealPointerEventsReplaysHeadlessToTheSameSummary) {
    const std::string xdotool = onPath("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is not installed (./setup.sh installs it)";
    const Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "no Xvfb display";
    bdtest::TempDir dir;
    const std::string file = (dir.path() / "window.bdreplay").string();
    // The window: its real frame times, X's events, no network; 480 frames (8 s at 60 a second,
    // longer under the sanitizers, and the clicks wait for the window either way).
    const std::vector<std::string> env{"DISPLAY=" + x.display(), "SDL_VIDEODRIVER=x11", noLeakCheck()};
    bdtest::GameRun played;
    std::thread game([&] {
        played = bdtest::runGame({"--data-dir", (dir.path() / "data").string(), "--api-uri",
                                  "offline:", "--frames", "480", "--record", file},
                                 env);
    });
    // Once the window is there: a click on the main menu starts a run, then three drags to the
    // right, each in 16 small steps a frame apart, as a mouse reports them.
    std::vector<std::string> moves{xdotool, "search",    "--sync",   "--name", "^beltdrop$", "sleep",
                                   "1.5",   "mousemove", "--window", "%1",     "270",        "480",
                                   "click", "1",         "sleep",    "0.6"};
    for (int drag = 0; drag < 3; ++drag) {
        moves.insert(moves.end(), {"mousemove", "--window", "%1", "200", "650", "mousedown", "1"});
        for (int step = 1; step <= 16; ++step)
            moves.insert(moves.end(), {"sleep", "0.017", "mousemove", "--window", "%1",
                                       std::to_string(200 + 9 * step), std::to_string(650 + (step % 3))});
        moves.insert(moves.end(), {"mouseup", "1", "sleep", "0.4"});
    }
    // Esc pauses; "Save replay" sits 270 pixels below the middle of the 540 × 960 window; Esc again.
    moves.insert(moves.end(), {"key", "Escape", "sleep", "0.7", "mousemove", "--window", "%1", "270", "750",
                               "click", "1", "sleep", "0.4", "key", "Escape"});
    const pid_t driver = start(moves, {"DISPLAY=" + x.display()});
    ASSERT_GT(driver, 0);
    EXPECT_EQ(finish(driver), 0) << "xdotool";
    game.join();
    ASSERT_EQ(played.exitCode, 0) << bdtest::tail(played.err);
    ASSERT_TRUE(played.summary.is_object()) << played.out;
    EXPECT_NE(played.summary["barsSlide"].get<double>(), 0.0) << "the drags reached the game: " << played.out;

    const bdtest::GameRun replayed = bdtest::runGame({"replay", file});
    EXPECT_EQ(replayed.exitCode, 0) << bdtest::tail(replayed.err);
    EXPECT_EQ(replayed.out, played.out);

    // The replay saved from the pause screen: the run up to the press, in the save folder.
    std::vector<std::filesystem::path> saved;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "data" / "replays"))
        saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].extension(), ".bdreplay");
    const bdtest::GameRun fromPause = bdtest::runGame({"replay", saved[0].string()});
    EXPECT_EQ(fromPause.exitCode, 0) << bdtest::tail(fromPause.err);
    EXPECT_LT(fromPause.summary["frames"].get<int>(), 480);
    EXPECT_EQ(fromPause.summary["barsSlide"], played.summary["barsSlide"])
        << "the drags came before the pause";
}

TEST(WindowReplay, AShotRecordsItsRunAndTheReplaysWindowShowsItAsPlayed) {
    bdtest::TempDir dir;
    const std::string file = (dir.path() / "shot.bdreplay").string();
    const bdtest::GameRun shot =
        bdtest::runGame({"shot", "--out", (dir.path() / "shot.png").string(), "--autoplay", "--frames", "150",
                         "--seed", "4", "--data-dir", (dir.path() / "data").string(), "--record", file},
                        {"BELTDROP_API_URI=offline:", noLeakCheck()});
    ASSERT_EQ(shot.exitCode, 0) << bdtest::tail(shot.err);
    const bdtest::GameRun headless = bdtest::runGame({"replay", file});
    ASSERT_EQ(headless.exitCode, 0) << bdtest::tail(headless.err);
    EXPECT_EQ(headless.summary["frames"], 150);
    EXPECT_GT(headless.summary["score"].get<int>(), 0) << "the autopilot played: " << headless.out;
    // In a window (the offscreen driver here) at the recorded pace: 150 frames of 1/60 s.
    const auto start = std::chrono::steady_clock::now();
    const bdtest::GameRun shown = bdtest::runGame({"replay", "--window", file}, {noLeakCheck()});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(shown.exitCode, 0) << bdtest::tail(shown.err);
    EXPECT_EQ(shown.out, headless.out);
    EXPECT_GE(seconds, 2.4) << "paced to the recorded time steps";
}
