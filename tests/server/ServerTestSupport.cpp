/*
 * Runs programs and the server as child processes, talks HTTP to the server over plain sockets,
 * and creates throwaway PostgreSQL databases. RunProgram() and ServerProcess both start a child
 * with spawn(), which sends its output to files, and collect it with waitFor().
 * ServerProcess::start() has to succeed before the ports, apiUrl() or summary() are of use,
 * because it learns the ports from the child's log. Api() and summary() both go through Request(),
 * where a failed exchange shows as status 0.
 */
#include "ServerTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace servertest {
namespace {

// An unset variable reads as "", since a std::string must not be built from a null pointer;
// callers cannot tell unset from empty.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The parent gets the child's pid, or -1 when fork fails. argv[0] has to be a path, because execv
// does not search PATH.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // One shared descriptor means one file offset, so stdout and stderr follow each other in the
    // log instead of overwriting each other.
    const int e = err == out ? o : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    // A child that reads its input sees end of file at once instead of waiting on the test's
    // terminal.
    const int devnull = ::open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process, and waitFor() then reports 127.
    _exit(127);
}

// Polls, since a blocking waitpid could not keep the deadline. Returns the exit code, 128 plus the
// signal number for a killed child (SIGKILL, 9, gives 137), or -2 after a timeout.
int waitFor(pid_t pid, int timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, so that no zombie is left.
            waitpid(pid, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// The pid keeps test processes running side by side apart, the counter the folders within one
// process.
TempDir::TempDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("bd-server-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // An earlier process with the same pid may have left a folder of this name.
    fs::remove_all(path_);
    fs::create_directories(path_);
}
// The error_code overload does not throw for a failed removal; an exception leaving a destructor
// would end the test program.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path BinaryDir() {
    return env("BELTDROP_BINARY_DIR");
}
fs::path SourceDir() {
    return env("BELTDROP_SOURCE_DIR");
}

// A file that cannot be opened reads as "". start() relies on this while the child has not yet
// created its log.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string HttpReply::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? "" : it->second;
}

// Reads until the server closes the connection, hence the Connection: close header. The body is
// returned as received, without undoing any transfer encoding.
HttpReply Request(int port, const std::string& method, const std::string& target,
                  const std::map<std::string, std::string>& headers, const std::string& body) {
    HttpReply reply;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return reply;
    // The 20 seconds apply to each recv, not to the whole reply.
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return reply;
    }
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    // send may take only part of the data. MSG_NOSIGNAL turns a closed connection into an error
    // return instead of a SIGPIPE, and a reply sent early is still read below.
    for (std::size_t sent = 0; sent < req.size();) {
        const ssize_t n = send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    const auto headEnd = raw.find("\r\n\r\n");
    // A reply cut off within its head keeps status 0; one cut off in its body is returned with its
    // status and what arrived.
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return reply;
    // "HTTP/1.1 " is 9 characters long, so "HTTP/1.1 404 Not Found" gives 404.
    reply.status = std::atoi(raw.c_str() + 9);
    std::istringstream head(raw.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headers.emplace(lower(line.substr(0, colon)), value);
    }
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

HttpReply Api(int port, const std::string& endpointAndQuery, const std::string& key) {
    std::map<std::string, std::string> h;
    if (!key.empty()) h["eduKey"] = key;
    return Request(port, "GET", "/standalone/api/" + endpointAndQuery, h);
}

// Output goes to files, not pipes, so a program that writes much cannot block on a full pipe. They
// are read before `dir` removes them.
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutSeconds) {
    TempDir dir;
    const fs::path out = dir.path() / "out", err = dir.path() / "err";
    const pid_t pid = spawn(argv, out, err);
    ProgramResult r;
    r.exitCode = waitFor(pid, timeoutSeconds);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

ServerProcess::ServerProcess(fs::path dataDir, std::vector<std::string> args)
    : dataDir_(std::move(dataDir)), args_(std::move(args)) {}

ServerProcess::~ServerProcess() {
    stop(SIGKILL);
}

// False when the child ends early, when a port cannot be read, or after 30 seconds. After a
// timeout pid_ is kept, so stop() or the destructor still ends the child.
bool ServerProcess::start() {
    std::vector<std::string> argv{(BinaryDir() / "beltdrop-server").string(), "--data-dir",
                                  dataDir_.string()};
    bool hasListen = false, hasToken = false;
    for (const auto& a : args_) {
        hasListen = hasListen || a == "--listen";
        hasToken = hasToken || a == "--admin-token";
    }
    if (!hasListen) argv.insert(argv.end(), {"--listen", "127.0.0.1:0"});
    if (!hasToken) argv.insert(argv.end(), {"--admin-token", "test-admin-token"});
    argv.insert(argv.end(), args_.begin(), args_.end());
    // Taken from the finished argv, so adminToken() matches a default and a caller's token alike;
    // the last one given wins.
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == "--admin-token") adminToken_ = argv[i + 1];
    // A new log per start keeps a restarted server from being matched with its predecessor's
    // announcement.
    static std::atomic<int> counter{0};
    fs::create_directories(dataDir_.parent_path());
    outFile_ = dataDir_.parent_path() / ("server-" + std::to_string(counter++) + ".log");
    pid_ = spawn(argv, outFile_, outFile_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = ReadFile(outFile_);
        // "listening on http(s)://127.0.0.1:PORT/..." and "dashboard on http(s)://HOST:PORT/admin/".
        const auto at = out.find("listening on http"), adminAt = out.find("dashboard on http");
        // The line end shows that the dashboard line is complete; without it a port could be read
        // half written.
        if (at != std::string::npos && adminAt != std::string::npos &&
            out.find('\n', adminAt) != std::string::npos) {
            const auto apiColon = out.find("127.0.0.1:", at);
            port_ = apiColon == std::string::npos ? 0 : std::atoi(out.c_str() + apiColon + 10);
            // Searching from "//" passes over the colon of the scheme, so the next colon is the
            // one before the port.
            const auto colon = out.find(':', out.find("//", adminAt));
            adminPort_ = colon == std::string::npos ? 0 : std::atoi(out.c_str() + colon + 1);
            return port_ > 0 && adminPort_ > 0;
        }
        int status = 0;
        // The child is reaped here, so its pid may be reused and must not be signalled later.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string ServerProcess::apiUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/standalone/api/";
}

// A second call returns -1 and sends nothing. The guard matters because kill with 0 or -1 signals
// whole groups of processes.
int ServerProcess::stop(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    const int code = waitFor(pid_, 30);
    pid_ = -1;
    return code;
}

void ServerProcess::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

std::string ServerProcess::output() const {
    return outFile_.empty() ? "" : ReadFile(outFile_);
}

std::string ServerProcess::summary() const {
    const HttpReply r =
        Request(adminPort_, "GET", "/admin/api/summary", {{"Authorization", "Bearer " + adminToken_}});
    return r.status == 200 ? r.body : "";
}

// --- PostgreSQL -----------------------------------------------------------------------------

PgDatabase::PgDatabase(std::string admin, std::string name, std::string url)
    : admin_(std::move(admin)), name_(std::move(name)), url_(std::move(url)) {}
// An empty name means that nothing is owned. It is cleared explicitly because a moved-from string
// may keep its text, and o's destructor would then drop the database in use.
PgDatabase::PgDatabase(PgDatabase&& o) noexcept
    : admin_(std::move(o.admin_)), name_(std::move(o.name_)), url_(std::move(o.url_)) {
    o.name_.clear();
}

// After the swap `o` holds the previous database and drops it when destroyed.
PgDatabase& PgDatabase::operator=(PgDatabase&& o) noexcept {
    std::swap(admin_, o.admin_);
    std::swap(name_, o.name_);
    std::swap(url_, o.url_);
    return *this;
}

std::optional<PgDatabase> PgDatabase::Make(std::string& why) {
    const std::string admin = env("BELTDROP_TEST_PG_URL");
    if (admin.empty()) {
        why =
            "PostgreSQL tests skipped: BELTDROP_TEST_PG_URL is not set. ./setup.sh test starts a server and "
            "sets it; for a run by hand, eval \"$(tools/test_postgres.sh start)\" first (a throwaway server "
            "on a free loopback port), and tools/test_postgres.sh stop after";
        return std::nullopt;
    }
    PGconn* c = PQconnectdb(admin.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        why =
            std::string("PostgreSQL tests skipped: cannot reach BELTDROP_TEST_PG_URL: ") + PQerrorMessage(c);
        PQfinish(c);
        return std::nullopt;
    }
    static std::atomic<int> counter{0};
    std::random_device rd;
    // Database names are made here from digits only; CREATE DATABASE takes no parameters.
    const std::string name = "bdtest_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
                             std::to_string(rd() % 100000);
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    // The message belongs to the connection, so it is copied before PQfinish.
    if (!ok) why = std::string("cannot create a test database: ") + PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) return std::nullopt;
    // Same server and user, the new database.
    std::string url = admin;
    // Swaps the last path part and keeps the query: ".../postgres?a=1" becomes
    // ".../bdtest_7_0_42?a=1".
    const auto slash = url.rfind('/');
    const auto q = url.find('?', slash);
    url = url.substr(0, slash + 1) + name + (q == std::string::npos ? "" : url.substr(q));
    return PgDatabase(admin, name, url);
}

// Connects through the admin URL, as a database cannot be dropped over a connection to itself.
// FORCE ends sessions still open on it.
PgDatabase::~PgDatabase() {
    if (name_.empty()) return;
    PGconn* c = PQconnectdb(admin_.c_str());
    if (PQstatus(c) == CONNECTION_OK)
        PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str()));
    PQfinish(c);
}

}  // namespace servertest
