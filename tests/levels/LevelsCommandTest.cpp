// Runs the built game binary's `levels` command on files and checks its JSON and exit code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Tests run the built program as a child process and compare its exit code and the one JSON line
// it prints. SetUp finds the binary and makes a private temporary folder, writeFile() puts level
// text there, run() spawns the program and waits for it, and parseOne() checks and parses the
// captured text. Every run() reuses one capture file, so a RunResult keeps its own copy of the
// output. The expected exit codes are 0 for success, 1 for a file that fails to load and 2 for bad
// usage.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// exitCode stays -1 when the spawn fails and is set to -1 when the child did not exit normally, so
// it cannot be mistaken for a real exit code.
struct RunResult {
    int exitCode = -1;
    std::string out;
};

// Binary mode keeps the bytes as written; a file that cannot be opened gives an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The build folder: from ctest's BELTDROP_BINARY_DIR, else two levels above this test program
// (it sits in <build>/tests/levels).
fs::path binaryDir() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("BELTDROP_BINARY_DIR"); dir && *dir) return dir;
    std::error_code ec;
    // The first parent_path() drops the program name, the other two drop levels and tests. Passing
    // ec makes a failure give an empty path instead of an exception.
    return fs::canonical("/proc/self/exe", ec).parent_path().parent_path().parent_path();
}

class LevelsCommandBinary : public ::testing::Test {
  protected:
    void SetUp() override {
        binary_ = binaryDir() / "beltdrop";
        ASSERT_TRUE(fs::exists(binary_)) << binary_;
        std::string pattern = (fs::temp_directory_path() / "beltdrop-levels-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs a writable buffer, and dir_ is
        // set only once the folder exists.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // dir_ is still empty if SetUp stopped early, and ec keeps a failed removal from throwing.
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    fs::path writeFile(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a child reads it. Binary mode preserves the \r\n endings one test relies on.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Runs the binary with these arguments (no shell), stdout captured through a file.
    RunResult run(const std::vector<std::string>& args) {
        const fs::path outPath = dir_ / "stdout.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC matters when a test runs the program twice: a shorter output would otherwise
        // keep the tail of the previous one.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // argv points into these strings, so the vector must be complete before the pointers are
        // taken.
        std::vector<std::string> all{binary_.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        RunResult result;
        const int rc = posix_spawn(&pid, binary_.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        // EXPECT_EQ does not stop the function, and without a child there is nothing to wait for.
        if (rc != 0) return result;
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read only after waitpid, when the child has finished writing.
        result.out = readAll(outPath);
        return result;
    }

    // The output must be exactly one JSON object on one line.
    static ordered_json parseOne(const std::string& out) {
        EXPECT_FALSE(out.empty());
        // The first newline must also be the last character. For empty output both sides are npos
        // and compare equal, hence the separate check above.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        ordered_json json = ordered_json::parse(out, nullptr, false);
        EXPECT_FALSE(json.is_discarded()) << out;
        return json;
    }

    fs::path binary_;
    fs::path dir_;
};

const char* const kWorkedExample =
    "LEVEL 1\nA\n0,1,1,2\n1,1,0,1\nB\n0,1,1,1\n1,1,0,1\nC\n0,2,1,2\n1,1,0,2\n"
    "LEVEL 2\nA\n1,0,1\nB\n1,0,1\nC\n2,0,2\nend\n";

}  // namespace

// Row n under A, B and C supplies easy, med and hard of bar n, with a 1 added at each end: A's
// first row 0,1,1,2 becomes [1,0,1,1,2,1]. Both bars of level 0 are expected to carry barIndex 0.
TEST_F(LevelsCommandBinary, WorkedExamplePrintsTheFramedRecords) {
    const RunResult r = run({"levels", writeFile("example.txt", kWorkedExample).string()});
    EXPECT_EQ(r.exitCode, 0);
    const ordered_json expected = ordered_json::parse(R"({
      "ok": true, "error": null,
      "levels": [
        {"index": 0, "name": "Level: 0", "bars": [
          {"barIndex": 0, "easy": [1,0,1,1,2,1], "med": [1,0,1,1,1,1], "hard": [1,0,2,1,2,1]},
          {"barIndex": 0, "easy": [1,1,1,0,1,1], "med": [1,1,1,0,1,1], "hard": [1,1,1,0,2,1]}]},
        {"index": 1, "name": "Level: 1", "bars": [
          {"barIndex": 0, "easy": [1,1,0,1,1], "med": [1,1,0,1,1], "hard": [1,2,0,2,1]}]}],
      "log": []})");
    const ordered_json got = parseOne(r.out);
    EXPECT_EQ(got, expected);
    // Member order is part of the output.
    EXPECT_EQ(got.dump(), expected.dump());
}

// A and C hold two values and B only one, so med is the framed single value [1,1,1].
TEST_F(LevelsCommandBinary, SizeMismatchIsLoggedAndStillSucceeds) {
    const RunResult r = run(
        {"levels", writeFile("mismatch.txt", "LEVEL\r\nA\r\n1,2\r\nB\r\n1\r\nC\r\n1,2\r\nend\r\n").string()});
    EXPECT_EQ(r.exitCode, 0);
    const ordered_json got = parseOne(r.out);
    EXPECT_EQ(got["ok"], true);
    EXPECT_EQ(got["levels"][0]["bars"][0]["med"], ordered_json::parse("[1,1,1]"));
    EXPECT_EQ(
        got["log"],
        ordered_json::parse(
            R"([{"level":"error","message":"ALTERNATIVES HAVE DIFFERENT SIZES! LevelIndex: 0 Bar Index: 0"}])"));
}

TEST_F(LevelsCommandBinary, FailingRowExitsOneAndNamesTheLine) {
    const RunResult r = run({"levels", writeFile("fail.txt", "LEVEL\nA\n1\nB\n1\n1\nC\n1\nend\n").string()});
    EXPECT_EQ(r.exitCode, 1);
    const ordered_json got = parseOne(r.out);
    EXPECT_EQ(got["ok"], false);
    ASSERT_TRUE(got["error"].is_string());
    // rfind with position 0 matches only at the start of the string.
    EXPECT_EQ(got["error"].get<std::string>().rfind("line 6: ", 0), 0u) << got["error"];
    // The records read before the failing line, unframed.
    EXPECT_EQ(
        got["levels"],
        ordered_json::parse(
            R"([{"index":0,"name":"Level: 0","bars":[{"barIndex":0,"easy":[1],"med":[1],"hard":[]}]}])"));
    EXPECT_EQ(got["log"], ordered_json::array());
}

TEST_F(LevelsCommandBinary, MissingFileExitsOneWithAClearError) {
    const fs::path missing = dir_ / "no such file.txt";
    const RunResult r = run({"levels", missing.string()});
    EXPECT_EQ(r.exitCode, 1);
    const ordered_json got = parseOne(r.out);
    EXPECT_EQ(got["ok"], false);
    ASSERT_TRUE(got["error"].is_string());
    EXPECT_NE(got["error"].get<std::string>().find(missing.string()), std::string::npos) << got["error"];
    EXPECT_EQ(got["levels"], ordered_json::array());

    // A folder exists but is not a readable level file, and must fail the same way.
    const RunResult asDir = run({"levels", dir_.string()});
    EXPECT_EQ(asDir.exitCode, 1);
    EXPECT_EQ(parseOne(asDir.out)["ok"], false);
}

TEST_F(LevelsCommandBinary, HelpDocumentsTheCommandAndBadUsageExitsTwo) {
    const RunResult help = run({"levels", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos) << help.out;
    const RunResult top = run({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_NE(top.out.find("levels"), std::string::npos) << top.out;
    EXPECT_EQ(run({"levels"}).exitCode, 2);
    EXPECT_EQ(run({"nonsense"}).exitCode, 2);
}
