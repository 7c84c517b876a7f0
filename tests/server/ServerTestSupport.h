// Helpers for the operator server's tests: temporary folders, the real server binary run as a
// child process on a free loopback port, a small HTTP client, and a fresh PostgreSQL database per
// test when a test server is reachable (BELTDROP_TEST_PG_URL), else a clear skip.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace servertest {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::filesystem::path BinaryDir();
std::filesystem::path SourceDir();
std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& text);

struct HttpReply {
    int status = 0;  // 0: no reply (connection refused, reset, timed out)
    std::string body;
    std::multimap<std::string, std::string> headers;
    std::string header(const std::string& name) const;
};

// One request on a fresh connection to 127.0.0.1:port; `target` is sent as given (raw).
HttpReply Request(int port, const std::string& method, const std::string& target,
                  const std::map<std::string, std::string>& headers = {}, const std::string& body = "");
// A GET to the game's API with the game's default key.
HttpReply Api(int port, const std::string& endpointAndQuery, const std::string& key = "QUIVERPLANKTON");

// The result of running a program to its end.
struct ProgramResult {
    int exitCode = -1;
    std::string out, err;
};
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutSeconds = 120);

// beltdrop-server as a child process. start() passes --listen 127.0.0.1:0 (unless `args` holds
// a --listen) and waits for the announced ports (the game's and the dashboard's).
class ServerProcess {
  public:
    ServerProcess(std::filesystem::path dataDir, std::vector<std::string> args = {});
    ~ServerProcess();

    bool start();
    int port() const { return port_; }
    int adminPort() const { return adminPort_; }  // the dashboard's own origin
    std::string apiUrl() const;
    const std::string& adminToken() const { return adminToken_; }
    // Ends the process with `sig` (SIGTERM: in order; SIGKILL: at once) and waits for it.
    int stop(int sig = 15);
    // Sends `sig` (e.g. SIGHUP) and leaves the process running.
    void signal(int sig) const;
    std::string output() const;  // stdout and stderr so far

    // GET /admin/api/summary (on the dashboard's port) with the admin token, as JSON text ("" on
    // failure).
    std::string summary() const;

  private:
    std::filesystem::path dataDir_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    int port_ = 0, adminPort_ = 0;
    std::string adminToken_;
    std::filesystem::path outFile_;
};

// A fresh, empty PostgreSQL database for one test, dropped at the end; nullopt with `why` set
// when no test server is configured or reachable.
class PgDatabase {
  public:
    static std::optional<PgDatabase> Make(std::string& why);
    PgDatabase(PgDatabase&& o) noexcept;
    PgDatabase& operator=(PgDatabase&& o) noexcept;
    ~PgDatabase();
    const std::string& url() const { return url_; }

  private:
    PgDatabase(std::string admin, std::string name, std::string url);
    std::string admin_, name_, url_;
};

}  // namespace servertest

// Skips the test (with the reason) when no PostgreSQL test server can be used.
#define SERVERTEST_PG_OR_SKIP(var)                                                       \
    std::string var##_why;                                                               \
    std::optional<servertest::PgDatabase> var = servertest::PgDatabase::Make(var##_why); \
    if (!var) GTEST_SKIP() << var##_why
