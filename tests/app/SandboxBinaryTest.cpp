// The built game binary's `sandbox` command with --frames and --shot, run as a child process (no
// shell) on the offscreen video driver: the summary reports the broken block and the outline's
// segments, and the picture is a PNG of the window's size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/GameFixture.h"

extern char** environ;

namespace {

struct GameRun {
    int exitCode = -1;
    std::string out;  // stdout
};

// Runs the game binary with these arguments; stdout through a pipe, stderr into the folder.
GameRun runGame(const std::vector<std::string>& args, const std::filesystem::path& folder) {
    GameRun r;
    const char* dir = std::getenv("BELTDROP_BINARY_DIR");
    const std::filesystem::path bin = dir ? std::filesystem::path(dir) / "beltdrop" : std::filesystem::path();
    if (bin.empty() || !std::filesystem::exists(bin)) {
        ADD_FAILURE() << "the game binary is not at BELTDROP_BINARY_DIR/beltdrop";
        return r;
    }
    std::vector<std::string> store{bin.string()};
    store.insert(store.end(), args.begin(), args.end());
    store.insert(store.end(), {"--data-dir", (folder / "data").string()});
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return r;
    }
    const std::string errPath = (folder / "stderr.txt").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child's environment: ours, with leak checking off in a sanitizer build. The GL driver
    // keeps a little memory to the end of the process, which the binary cannot tell apart from a
    // leak once the driver is unloaded; the same code runs leak-checked in test_app_window_devtools.
    std::vector<std::string> envStore;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = entry + ":detect_leaks=0";
        else
            envStore.push_back(entry);
    }
    envStore.push_back(asan);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        ADD_FAILURE() << "cannot start the game binary";
        return r;
    }
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The big-endian 32-bit number at a byte offset of a file's content.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

TEST(SandboxBinary, RendersOffscreenAndReportsTheBrokenBlockAndTheOutline) {
    bdtest::TempDir dir;
    const std::filesystem::path png = dir.path() / "sandbox.png";
    const GameRun r =
        runGame({"sandbox", "--frames", "300", "--shot", png.string(), "--size", "360x640"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << dir.read("stderr.txt");
    const std::string last = r.out.substr(r.out.rfind('{'));
    const nlohmann::json summary = nlohmann::json::parse(last, nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << r.out;
    EXPECT_EQ(summary["frames"], 300);
    EXPECT_EQ(summary["width"], 360);
    EXPECT_EQ(summary["height"], 640);
    EXPECT_EQ(summary["blockBroken"], true);
    EXPECT_EQ(summary["pieces"], 1);
    EXPECT_EQ(summary["debugLineSegments"], 12);
    EXPECT_EQ(summary["out"], png.string());

    const std::string file = dir.read("sandbox.png");
    ASSERT_GT(file.size(), 24u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(file, 16), 360u);
    EXPECT_EQ(be32(file, 20), 640u);
}

TEST(SandboxBinary, EarlyTheBlockStandsAndABadSizeIsAUsageError) {
    bdtest::TempDir dir;
    const GameRun early = runGame({"sandbox", "--frames", "10"}, dir.path());
    ASSERT_EQ(early.exitCode, 0) << dir.read("stderr.txt");
    const nlohmann::json summary =
        nlohmann::json::parse(early.out.substr(early.out.rfind('{')), nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << early.out;
    EXPECT_EQ(summary["blockBroken"], false);
    EXPECT_EQ(summary["pieces"], 0);
    EXPECT_EQ(summary["out"], "");

    EXPECT_EQ(runGame({"sandbox", "--frames", "10", "--size", "10x10"}, dir.path()).exitCode, 2);
    // A picture that cannot be written fails the command.
    EXPECT_EQ(runGame({"sandbox", "--frames", "2", "--shot", (dir.path() / "no" / "such" / "x.png").string()},
                      dir.path())
                  .exitCode,
              1);
}

}  // namespace
