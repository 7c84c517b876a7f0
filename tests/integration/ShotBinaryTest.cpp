// The built game binary's `shot` command (and its window mode) takes the run options of `sim`:
// --level-file plays that text, --offer sets the rewarded offer's answer, and --api-uri and
// --api-key are checked as the sim checks them. Run as a child process on SDL's offscreen video
// driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Replay.h"
#include "support/GameBinary.h"
#include "support/GameFixture.h"

namespace {

using bdtest::GameRun;
using bdtest::readAll;
using bdtest::runGame;
using bdtest::tail;

// The GL driver keeps a little memory to the end of the process, which a sanitizer build of the
// binary cannot tell from a leak; the same code runs leak-checked in the in-process window tests.
std::vector<std::string> shotEnv() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0",
            "SDL_AUDIODRIVER=dummy"};
}

std::filesystem::path writeLevel(const bdtest::TempDir& dir, const std::string& name,
                                 const std::string& row) {
    const std::filesystem::path file = dir.path() / name;
    std::ofstream(file) << bdtest::oneLevelText(std::vector<std::string>(4, row));
    return file;
}

// The picture of the main menu over the level of `levelFile`, as PNG bytes.
std::string menuPicture(const bdtest::TempDir& dir, const std::filesystem::path& levelFile) {
    const std::string name = levelFile.stem().string();
    const std::filesystem::path png = dir.path() / (name + ".png");
    const GameRun run = runGame({"shot", "--out", png.string(), "--frames", "30", "--data-dir",
                                 (dir.path() / ("data-" + name)).string(), "--api-uri",
                                 "offline:", "--level-file", levelFile.string()},
                                shotEnv());
    EXPECT_EQ(run.exitCode, 0) << tail(run.err);
    return readAll(png);
}

TEST(ShotBinary, PlaysTheLevelFileItIsGiven) {
    bdtest::TempDir dir;
    const auto blue = writeLevel(dir, "blue", "1,1,1,1,1,1,1,0,1,1,1,1,1,1,1");
    const auto red = writeLevel(dir, "red", "2,2,2,2,2,2,2,0,2,2,2,2,2,2,2");
    const std::string bluePicture = menuPicture(dir, blue);
    const std::string redPicture = menuPicture(dir, red);
    ASSERT_FALSE(bluePicture.empty());
    ASSERT_FALSE(redPicture.empty());
    // The same seed and frames: only the level text can make the two pictures differ.
    EXPECT_NE(bluePicture, redPicture);
}

TEST(ShotBinary, RefusesWhatTheSimRefuses) {
    bdtest::TempDir dir;
    const std::string png = (dir.path() / "x.png").string();
    const std::string data = (dir.path() / "data").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"an API address that is not http", {"--api-uri", "ftp://example.com/api/"}, 3},
        {"an access key with a line break", {"--api-uri", "offline:", "--api-key", "a\nb"}, 3},
        {"a level file that is not there", {"--level-file", (dir.path() / "none.txt").string()}, 2},
        {"an offer answer that is none of the four", {"--offer", "maybe"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"shot", "--out", png, "--frames", "1", "--data-dir", data};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const GameRun run = runGame(args, shotEnv());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << tail(run.err);
        EXPECT_FALSE(std::filesystem::exists(png)) << c.what;
    }
}

// The offer's answer a run was given, as its replay keeps it: the shot and the window mode play
// with the --offer they are given, as the sim does.
TEST(ShotBinary, ItAndTheWindowModeTakeTheOfferTheyAreGiven) {
    bdtest::TempDir dir;
    struct Case {
        const char* option;
        OfferMode mode;
    };
    const Case cases[] = {{"fail", OfferMode::Fail}, {"close", OfferMode::Close}, {"none", OfferMode::None}};
    for (const bool window : {false, true})
        for (const Case& c : cases) {
            const std::string name = std::string(window ? "window-" : "shot-") + c.option;
            const std::string replay = (dir.path() / (name + ".bdreplay")).string();
            std::vector<std::string> args;
            if (window)
                args = {"--frames", "5", "--fixed-step"};
            else
                args = {"shot", "--out", (dir.path() / (name + ".png")).string(), "--frames", "5"};
            args.insert(args.end(), {"--data-dir", (dir.path() / ("data-" + name)).string(), "--api-uri",
                                     "offline:", "--offer", c.option, "--record", replay});
            std::vector<std::string> env = shotEnv();
            env.emplace_back("SDL_VIDEODRIVER=offscreen");
            const GameRun run = runGame(args, env);
            ASSERT_EQ(run.exitCode, 0) << name << "\n" << tail(run.err);
            Replay r;
            std::string error;
            Replay::Refusal refusal{};
            ASSERT_TRUE(LoadReplayFile(replay, r, error, refusal)) << name << ": " << error;
            EXPECT_EQ(r.offer, c.mode) << name;
        }
}

}  // namespace
