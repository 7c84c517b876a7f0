// The built game binary run as a child process (no shell): its exit code, its stdout, its stderr
// and the last stdout line read as the JSON summary the commands print.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bdtest {

struct GameRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    nlohmann::ordered_json summary;  // the last stdout line as JSON (discarded when not JSON)
};

// BELTDROP_BINARY_DIR/beltdrop (empty when the variable is not set).
std::filesystem::path gameBinary();
std::string readAll(const std::filesystem::path& p);
// The tail of the game's log, for failure messages.
std::string tail(const std::string& s, std::size_t n = 1500);
// Runs the game binary with these arguments; stdout through a pipe, stderr into a file. A
// sanitizer report in its stderr fails the test. `env` entries (NAME=VALUE) take the place of
// the variables of those names in the child's environment.
GameRun runGame(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

}  // namespace bdtest
