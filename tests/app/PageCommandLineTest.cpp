// The browser page's command line: the window mode's options and 'replay', read as the full
// binary reads them, and a clear refusal of anything else.
#include <gtest/gtest.h>

#include "app/PageCommandLine.h"

namespace {

// A refusal is recorded with EXPECT, which doesn't stop the test, so the caller still gets the
// command back, and its own checks run on whatever the parser had filled in by then.
PageCommand parsed(const std::vector<std::string>& args) {
    PageCommand c;
    std::string error;
    EXPECT_TRUE(ParsePageCommandLine(args, c, error)) << error;
    return c;
}

TEST(PageCommandLineTest, ReadsEveryOptionThePageGivesInBothForms) {
    // Values come both ways here: --seed=42 carries its value after the equals sign, while
    // --frames takes the next word, 900. Bare switches such as --autoplay and --daily take none,
    // so the word after them is read as a new option.
    const PageCommand c =
        parsed({"--api-uri", "offline:", "--seed=42", "--frames", "900", "--autoplay", "--fixed-step",
                "--frames-per-draw", "4", "--hash-out", "/h.bin", "--size", "720x1280", "--api-key=k",
                "--data-dir", "/d", "--record", "/r.bdreplay", "--daily"});
    EXPECT_EQ(c.mode, PageCommand::Mode::Play);
    EXPECT_EQ(c.play.apiUri, "offline:");
    EXPECT_EQ(c.play.apiKey, "k");
    EXPECT_EQ(c.play.seed, 42u);
    EXPECT_EQ(c.play.frames, 900);
    EXPECT_TRUE(c.play.autoplay);
    EXPECT_TRUE(c.play.fixedStep);
    EXPECT_TRUE(c.play.daily);
    EXPECT_EQ(c.play.framesPerDraw, 4);
    EXPECT_EQ(c.play.hashFile, "/h.bin");
    // One --size value fills two fields: 720x1280 gives width 720 and height 1280.
    EXPECT_EQ(c.play.width, 720);
    EXPECT_EQ(c.play.height, 1280);
    EXPECT_EQ(c.play.dataDir, "/d");
    EXPECT_EQ(c.play.recordFile, "/r.bdreplay");
    EXPECT_TRUE(c.play.ghost);  // as the native window mode
}

TEST(PageCommandLineTest, NothingGivenIsThePlayersGameWithTheDefaults) {
    const PageCommand c = parsed({});
    // Seed and width are compared with a default-built options struct, so changing those defaults
    // needs no edit here; autoplay, frames and ghost are pinned to literal values.
    const WindowRunOptions defaults;
    EXPECT_EQ(c.mode, PageCommand::Mode::Play);
    EXPECT_FALSE(c.play.autoplay);
    EXPECT_EQ(c.play.seed, defaults.seed);
    EXPECT_EQ(c.play.width, defaults.width);
    EXPECT_EQ(c.play.frames, 0);
    EXPECT_TRUE(c.play.ghost);
}

TEST(PageCommandLineTest, ReplayTakesItsFileAndOptions) {
    // --window stands before the file and must not swallow it as a value.
    PageCommand c = parsed({"replay", "--window", "/replay.bdreplay"});
    EXPECT_EQ(c.mode, PageCommand::Mode::Replay);
    EXPECT_EQ(c.replay.file, "/replay.bdreplay");
    EXPECT_TRUE(c.replay.window);
    EXPECT_NE(c.replay.windowPlayer, nullptr);
    // --hash-out is accepted here because the replay has no --window; the refusal table below
    // holds the pair together to be an error.
    c = parsed({"replay", "/a.bdreplay", "--hash-out=/h"});
    EXPECT_FALSE(c.replay.window);
    EXPECT_EQ(c.replay.hashFile, "/h");
    EXPECT_EQ(parsed({"--help"}).mode, PageCommand::Mode::Help);
}

TEST(PageCommandLineTest, RefusesWhatTheBinaryRefusesNamingTheOption) {
    const struct {
        std::vector<std::string> args;
        // Text the error message must contain, matched as a substring.
        std::string named;
    } cases[] = {
        {{"--seed"}, "--seed"},
        {{"--seed", "12x"}, "--seed"},
        {{"--seed", "-1"}, "--seed"},
        {{"--frames", "-5"}, "--frames"},
        {{"--frames-per-draw", "0"}, "--frames-per-draw"},
        {{"--size", "10x10"}, "--size"},
        {{"--size", "720"}, "--size"},
        {{"--autoplay=1"}, "--autoplay"},
        {{"--levels", "3"}, "--levels"},
        {{"sim", "--autoplay"}, "sim"},
        {{"--autoplay", "replay", "/a"}, "replay"},
        {{"replay"}, "FILE"},
        {{"replay", "/a", "/b"}, "/b"},
        {{"replay", "--window", "--hash-out", "/h", "/a"}, "--hash-out"},
        {{"replay", "--speed", "2", "/a"}, "--speed"},
    };
    // The command and the error start fresh for each row, so a message left by an earlier row
    // can't satisfy a later one.
    for (const auto& c : cases) {
        PageCommand out;
        std::string error;
        // The first argument labels a failure, so a row needs at least one.
        EXPECT_FALSE(ParsePageCommandLine(c.args, out, error)) << c.args[0];
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

}  // namespace
