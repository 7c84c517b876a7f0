/*
 * Runs the game executable as a child process and gathers its output, error text and exit code
 * into a GameRun for the tests. The last line of the child's stdout is also parsed as JSON and
 * kept as the summary. Only stdout goes through a pipe, which is read to its end before the child
 * is waited for; stderr goes to a file, so neither stream can fill up and block the child. When
 * the child can't be started, a test failure is recorded and an otherwise unfilled GameRun is
 * returned.
 */
#include "support/GameBinary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/GameFixture.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace bdtest {

// An unset variable gives an empty path, which runGame reports just like a missing binary.
std::filesystem::path gameBinary() {
    const char* dir = std::getenv("BELTDROP_BINARY_DIR");
    return dir ? std::filesystem::path(dir) / "beltdrop" : std::filesystem::path();
}

// A file that can't be opened gives an empty string, not an error.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tail of the game's log, for failure messages.
std::string tail(const std::string& s, std::size_t n) {
    return s.size() > n ? s.substr(s.size() - n) : s;
}

// Runs the game binary with these arguments; stdout through a pipe, stderr into a file.
GameRun runGame(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    GameRun r;
    const std::filesystem::path bin = gameBinary();
    if (bin.empty() || !std::filesystem::exists(bin)) {
        ADD_FAILURE() << "the game binary is not at BELTDROP_BINARY_DIR/beltdrop";
        return r;
    }
    // Has to stay alive until the stderr file inside it has been read at the end.
    bdtest::TempDir errDir;
    const std::string errPath = (errDir.path() / "stderr.txt").string();
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) {
        ADD_FAILURE() << "pipe failed";
        return r;
    }
    std::vector<std::string> argvStore;
    argvStore.push_back(bin.string());
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into argvStore, so they are taken only once it is complete; a later
    // push_back could move the strings. The list must end with a null pointer.
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child performs these actions in the order they are added, so the pipe is copied onto
    // stdout before both original ends are closed.
    posix_spawn_file_actions_adddup2(&fa, pipeFd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, pipeFd[0]);
    posix_spawn_file_actions_addclose(&fa, pipeFd[1]);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // Our environment, with each NAME=VALUE of `env` in place of the variable of that name.
    std::vector<std::string> envStore(env.begin(), env.end());
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so that an override of "PATH=" does not also replace a variable
        // whose name merely begins with PATH.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& own : env) replaced = replaced || own.rfind(name, 0) == 0;
        if (!replaced) envStore.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn returns the error number itself and does not search PATH, which is why argv[0]
    // is the binary's path.
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipeFd[1]);
    if (rc != 0) {
        ::close(pipeFd[0]);
        ADD_FAILURE() << "posix_spawn failed: " << rc;
        return r;
    }
    char buf[4096];
    // The read returns 0 once no write end is open. That is why the parent closed its own copy
    // above; otherwise this loop would never end.
    for (;;) {
        const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
        if (n > 0) {
            r.out.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipeFd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gets 128 plus the signal number, as in shells: signal 9 gives 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = readAll(errPath);
    // Trailing line breaks are removed first, or the search for the last '\n' would find the final
    // one and leave an empty line.
    std::string last = r.out;
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    if (const auto nl = last.rfind('\n'); nl != std::string::npos) last = last.substr(nl + 1);
    // With exceptions turned off, text that is not JSON, including empty output, gives a discarded
    // value instead of throwing.
    r.summary = nlohmann::ordered_json::parse(last, nullptr, false);
    // Under the sanitizers a report ends the child with exit code 1, which a test expecting 1
    // must not take for the game's own answer.
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(r.err.find(report), std::string::npos) << report << " in the game's stderr:\n"
                                                         << tail(r.err, 4000);
    return r;
}

}  // namespace bdtest
