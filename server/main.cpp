// beltdrop-server: the operator's HTTP API for the game, and `publish` for level sets.
#include <CLI/CLI.hpp>

#include <malloc.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "server/ApiServer.h"
#include "server/Database.h"
#include "server/LevelSetCheck.h"
#include "server/Log.h"
#include "server/ServerSettings.h"
#include "server/StaticFiles.h"
#include "server/Store.h"
#include "server/TrustedProxies.h"

namespace fs = std::filesystem;
using namespace server;

namespace {

int fail(const std::string& message) {
    LogLine(message);
    return 1;
}

// The built web site beside the build folder (…/build-web/site next to …/build/beltdrop-server),
// if there is one.
std::string defaultWebDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path candidate = exe.parent_path().parent_path() / "build-web" / "site";
    return fs::is_regular_file(candidate / "index.html", ec) ? candidate.string() : std::string{};
}

// SQLite's quick check of every page: a damaged file stops the server at start-up with a clear
// message, instead of starting and failing on the first request that reads the damage.
void checkSqlite(Database& db, const ServerSettings& s) {
    std::string verdict;
    try {
        db.read([&](Connection& c) {
            const SqlRows r = c.run("PRAGMA quick_check");
            for (std::size_t i = 0; i < r.rows.size() && i < 3; ++i)
                verdict += (i ? "; " : "") + (r.rows[i].empty() ? std::string() : r.rows[i][0]);
        });
    } catch (const DatabaseError& e) {
        verdict = e.what();
    }
    if (verdict == "ok") return;
    const std::string file = s.db.rfind("sqlite:", 0) == 0 && s.db.size() > 7
                                 ? s.db.substr(7)
                                 : (fs::path(s.dataDir) / "server.db").string();
    throw DatabaseError("the SQLite database " + file +
                        " is damaged (quick check: " + verdict.substr(0, 300) +
                        "); restore it from a backup, or move it away to start with an empty one");
}

std::unique_ptr<Database> openStore(const ServerSettings& s, int connections) {
    PrepareDataDir(s.dataDir);
    auto db = OpenDatabase(s.db, s.dataDir, connections, s.syncFull);
    if (db->dialect() == Dialect::Sqlite) checkSqlite(*db, s);
    Store(*db).migrate();
    return db;
}

// Raises the soft limit on open files to the hard one (every connection takes one) and returns it.
rlim_t openFileLimit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
    if (lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    return std::max<rlim_t>(lim.rlim_cur, 128);
}

// http(s)://HOST[:PORT][/PATH]: printable, no spaces, no query or fragment.
bool PlausiblePublicUrl(const std::string& url) {
    const bool scheme = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!scheme || url.size() > 512) return false;
    const std::string rest = url.substr(url.find("//") + 2);
    if (rest.empty() || rest[0] == '/' || rest[0] == ':') return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#' || c == '"' || c == '\\' || c == '@') return false;
    return true;
}

int publish(const ServerSettings& s, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file);
    std::ostringstream text;
    text << in.rdbuf();
    const std::vector<std::string> problems = CheckLevelText(text.str());
    if (!problems.empty()) {
        std::cerr << "beltdrop-server: " << file << " is not published:\n";
        for (const auto& p : problems) std::cerr << "  " << p << "\n";
        return 1;
    }
    auto db = openStore(s, 1);
    const PublishResult done = Store(*db).publish(text.str(), {"command line", "publish command"});
    if (done.identical)
        return fail(file + " is identical to the live level set (version " + std::to_string(done.version) +
                    "); nothing is published");
    std::cout << "published " << file << " as level set version " << done.version << std::endl;
    return 0;
}

// The game's binary beside this one (both are built into the same folder).
std::string defaultGameBinary() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("beltdrop") : (self.parent_path() / "beltdrop").string();
}

// The settings read into the server's configuration, one group a step, each checked as it is
// read; a step returns why the settings cannot be used (empty when they can). The steps run in
// this order, so the first wrong setting is the one named.
std::string readAddresses(const ServerSettings& s, ServerConfig& config) {
    std::string error;
    if (!ParseListen(s.listen, config.host, config.port, error)) return error;
    // The dashboard's own origin: by default the same host and the next port.
    config.adminHost = config.host;
    config.adminPort = config.port == 0 ? 0 : config.port + 1;
    if (!s.adminListen.empty() && !ParseListen(s.adminListen, config.adminHost, config.adminPort, error))
        return "--admin-listen: " + error;
    if (config.port == 65535 && s.adminListen.empty()) return "--admin-listen is needed with port 65535";
    if (config.adminHost == config.host && config.adminPort == config.port && config.port != 0)
        return "--admin-listen must differ from --listen: the dashboard needs an origin of its own";
    return {};
}

std::string readLimits(const ServerSettings& s, ServerConfig& config) {
    if (s.apiKey.empty()) return "the API key must not be empty";
    if (s.threads < 1 || s.threads > 256) return "--threads must be 1..256";
    if (s.readTimeout < 1 || s.readTimeout > 300) return "--read-timeout must be 1..300 seconds";
    if (s.idleTimeout < 1 || s.idleTimeout > 3600) return "--idle-timeout must be 1..3600 seconds";
    if (s.ioThreads < 1 || s.ioThreads > 64) return "--io-threads must be 1..64";
    if (s.maxConnections < 16 || s.maxConnections > 1000000) return "--max-connections must be 16..1000000";
    if (!std::isfinite(s.rateLimit) || s.rateLimit < 0 || s.rateLimit > 1e6)
        return "--rate-limit must be a number of requests per second, 0..1000000";
    if (s.retainDays < 0 || s.retainDays > 100000) return "--retain-days must be 0..100000";
    config.apiKey = s.apiKey;
    config.threads = s.threads;
    config.readTimeoutSeconds = s.readTimeout;
    config.idleTimeoutSeconds = s.idleTimeout;
    config.ioThreads = s.ioThreads;
    config.maxConnections = static_cast<int>(std::min<rlim_t>(s.maxConnections, openFileLimit() - 64));
    config.ratePerSecond = s.rateLimit;
    config.rateBurst = s.rateLimit * 2;
    return {};
}

// TLS, the proxies whose forwarded addresses are believed, and the address players are told.
std::string readOutsideFacing(const ServerSettings& s, ServerConfig& config) {
    config.webDir = s.webDir.empty() ? defaultWebDir() : s.webDir;
    if (s.tlsCert.empty() != s.tlsKey.empty()) return "--tls-cert and --tls-key go together";
    config.tlsCert = s.tlsCert;
    config.tlsKey = s.tlsKey;
    for (const std::string& p : s.trustedProxies) {
        TrustedProxies check;
        if (!check.add(p)) return "--trusted-proxy: \"" + p + "\" is not an address or ADDRESS/BITS";
        config.trustedProxies.push_back(p);
    }
    if (!s.publicUrl.empty() && !PlausiblePublicUrl(s.publicUrl))
        return "--public-url wants http(s)://HOST[:PORT][/PATH] (no query, no spaces), got \"" + s.publicUrl +
               "\"";
    config.publicUrl = s.publicUrl;
    return {};
}

// The daily challenge's run verification (in child processes of the game's binary).
std::string readDaily(const ServerSettings& s, ServerConfig& config) {
    if (s.verifyThreads < 1 || s.verifyThreads > 256) return "--verify-threads must be 1..256";
    if (!std::isfinite(s.dailyGraceHours) || s.dailyGraceHours < 0 || s.dailyGraceHours > 48)
        return "--daily-grace-hours must be 0..48";
    config.daily.verifier.gameBinary = s.gameBinary.empty() ? defaultGameBinary() : s.gameBinary;
    config.daily.verifier.threads = s.verifyThreads;
    config.daily.verifier.scratchDir = (fs::path(s.dataDir) / "verify").string();
    config.daily.graceHours = s.dailyGraceHours;
    config.daily.soleProcess = s.db.rfind("postgres", 0) != 0;
    return {};
}

std::string readWebSite(const ServerSettings& s, const ServerConfig& config) {
    if (!s.webDir.empty() && !fs::is_directory(s.webDir)) return "--web-dir " + s.webDir + " is not a folder";
    // A build folder holds the build's own files (its cache, compile commands, libraries), which
    // must never be served.
    if (!config.webDir.empty())
        if (const std::string why = StaticFiles::RefusalReason(config.webDir); !why.empty())
            return "--web-dir: " + why;
    return {};
}

std::string configure(const ServerSettings& s, ServerConfig& config) {
    for (std::string (*step)(const ServerSettings&, ServerConfig&) :
         {readAddresses, readLimits, readOutsideFacing, readDaily})
        if (std::string why = step(s, config); !why.empty()) return why;
    return readWebSite(s, config);
}

// SIGINT and SIGTERM end the server in order, SIGHUP reloads the TLS certificate: they are
// blocked here in every thread started from now on, and taken by one (takeSignals).
sigset_t blockServerSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// The thread that waits for the signals: SIGHUP reloads the certificate, the others stop the API.
std::thread takeSignals(const sigset_t& signals, ApiServer& api, const ServerConfig& config) {
    return std::thread([&signals, &api, &config] {
        for (;;) {
            int sig = 0;
            sigwait(&signals, &sig);
            if (sig != SIGHUP) break;
            if (config.tlsCert.empty()) {
                LogLine("SIGHUP: no TLS certificate to reload");
                continue;
            }
            std::string why;
            if (api.reloadTls(why))
                LogLine("TLS certificate reloaded from " + config.tlsCert);
            else
                LogLine("TLS certificate not reloaded, the old one stays: " + why);
        }
        api.stop();
    });
}

// What the operator reads at start: the made admin token (once), the addresses, the site.
void announce(const ServerSettings& s, const ServerConfig& config, const ApiServer& api, int port,
              bool madeToken) {
    if (madeToken)
        std::cout << "admin token (made now, kept in " << (fs::path(s.dataDir) / "admin-token").string()
                  << ", shown only this once): " << config.adminToken << "\n";
    const char* scheme = config.tlsCert.empty() ? "http" : "https";
    if (s.publicUrl.empty() && (config.host == "0.0.0.0" || config.host == "::" || config.host == "[::]"))
        LogLine("note: level-set addresses name " + config.host +
                ", which players cannot reach; set --public-url to the address they use");
    std::cout << "listening on " << scheme << "://" << config.host << ":" << port << "/standalone/api/"
              << std::endl;
    std::cout << "dashboard on " << scheme << "://" << config.adminHost << ":" << api.adminPort() << "/admin/"
              << std::endl;
    if (!config.webDir.empty())
        std::cout << "serving the web site in " << config.webDir << " at " << scheme << "://" << config.host
                  << ":" << port << "/" << std::endl;
}

// Raw report rows past the kept days go at start-up and then every hour, on a thread of their
// own (none with 0 days); the figures are kept in their counts and do not change.
class RawRowRetention {
  public:
    RawRowRetention(Store& store, int retainDays) {
        if (retainDays > 0) thread_ = std::thread([this, &store, retainDays] { run(store, retainDays); });
    }
    ~RawRowRetention() { stop(); }
    RawRowRetention(const RawRowRetention&) = delete;
    RawRowRetention& operator=(const RawRowRetention&) = delete;

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    void run(Store& store, int retainDays) {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            lock.unlock();
            try {
                const int before = Store::AddDays(Store::Today(), -retainDays);
                const std::int64_t n = store.dropRawRowsBefore(before);
                if (n > 0)
                    std::cerr << "beltdrop-server: dropped " << n << " raw report rows dated before "
                              << before << std::endl;
            } catch (const std::exception& e) {
                std::cerr << "beltdrop-server: dropping old raw rows failed: " << e.what() << std::endl;
            }
            lock.lock();
            wake_.wait_for(lock, std::chrono::hours(1), [&] { return stopping_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

int serve(const ServerSettings& s) {
    ServerConfig config;
    if (const std::string why = configure(s, config); !why.empty()) return fail(why);
    const sigset_t signals = blockServerSignals();

    PrepareDataDir(s.dataDir);
    bool made = false;
    config.adminToken = ResolveAdminToken(s.adminToken, s.dataDir, made);
    std::unique_ptr<Database> db = openStore(s, config.threads);
    // The dashboard's reads on connections of their own (or a replica), never the game's.
    std::unique_ptr<Database> adminReads =
        OpenReadDatabase(s.readDb.empty() ? s.db : s.readDb, s.dataDir, config.adminThreads);
    Store store(*db, adminReads.get());
    ApiServer api(config, store);
    const int port = api.bind();
    if (port < 0) return fail("cannot listen on " + s.listen + " (address in use or not available)");
    announce(s, config, api, port, made);

    RawRowRetention retention(store, s.retainDays);
    std::thread signalTaker = takeSignals(signals, api, config);
    const bool ok = api.serve();
    retention.stop();
    // Wake the signal thread if serving ended by itself.
    pthread_kill(signalTaker.native_handle(), SIGTERM);
    signalTaker.join();
    return ok ? 0 : fail("the server stopped with an error");
}

// The options of both commands: where the data lives.
void addStorageOptions(CLI::App* cmd, ServerSettings& s) {
    cmd->add_option("--data-dir", s.dataDir, "folder for the SQLite database and the admin token")
        ->envname("BELTDROP_SERVER_DATA_DIR")
        ->capture_default_str();
    cmd->add_option("--db", s.db,
                    "database: sqlite:PATH (default: server.db in the data folder) or postgresql://...")
        ->envname("BELTDROP_SERVER_DB");
}

// The options of serving (the main command).
void addServeOptions(CLI::App& app, ServerSettings& s) {
    app.add_option("--listen", s.listen, "HOST:PORT to listen on (port 0: any free port)")
        ->envname("BELTDROP_SERVER_LISTEN")
        ->capture_default_str();
    addStorageOptions(&app, s);
    app.add_option("--admin-listen", s.adminListen,
                   "HOST:PORT of the dashboard and the operators' API (default: the next port; port 0: any)")
        ->envname("BELTDROP_SERVER_ADMIN_LISTEN");
    app.add_option("--tls-cert", s.tlsCert,
                   "PEM certificate (chain) for TLS on both addresses; reloaded on SIGHUP")
        ->envname("BELTDROP_SERVER_TLS_CERT");
    app.add_option("--tls-key", s.tlsKey, "PEM private key of --tls-cert")
        ->envname("BELTDROP_SERVER_TLS_KEY");
    app.add_option(
           "--trusted-proxy", s.trustedProxies,
           "ADDRESS[/BITS] of a proxy whose X-Forwarded-For/-Proto are believed (repeat, or comma-separated)")
        ->delimiter(',')
        ->envname("BELTDROP_SERVER_TRUSTED_PROXY");
    app.add_option("--public-url", s.publicUrl,
                   "address the game is told for level texts (default: the listening scheme, host and port)")
        ->envname("BELTDROP_SERVER_PUBLIC_URL");
    app.add_option(
           "--read-db", s.readDb,
           "database the dashboard reads from, e.g. a PostgreSQL replica (default: the --db database, on "
           "connections of its own)")
        ->envname("BELTDROP_SERVER_READ_DB");
    app.add_option("--api-key", s.apiKey,
                   "key the game sends in its eduKey header (default: the game's default)")
        ->envname("BELTDROP_SERVER_API_KEY");
    app.add_option("--admin-token", s.adminToken,
                   "bearer token for /admin/api/ (default: made once, kept in the data folder)")
        ->envname("BELTDROP_SERVER_ADMIN_TOKEN");
    app.add_option("--web-dir", s.webDir,
                   "folder of the built web site served at / (default: build-web/site beside the build)")
        ->envname("BELTDROP_SERVER_WEB_DIR");
    app.add_option("--rate-limit", s.rateLimit,
                   "requests per second per address and per device (0: no limit)")
        ->envname("BELTDROP_SERVER_RATE_LIMIT")
        ->capture_default_str();
    app.add_flag("--sync-full", s.syncFull,
                 "SQLite: sync every commit to the disk (survives a power cut; a killed server loses nothing "
                 "either way)")
        ->envname("BELTDROP_SERVER_SYNC_FULL");
    app.add_option("--retain-days", s.retainDays,
                   "drop raw report rows dated more than N days before today (0: keep them all); the "
                   "dashboard's figures are kept apart and do not change")
        ->envname("BELTDROP_SERVER_RETAIN_DAYS")
        ->capture_default_str();
    app.add_option("--threads", s.threads, "worker threads for storage and files (and database connections)")
        ->envname("BELTDROP_SERVER_THREADS")
        ->capture_default_str();
    app.add_option("--read-timeout", s.readTimeout,
                   "seconds a whole request (header and body) may take to arrive")
        ->envname("BELTDROP_SERVER_READ_TIMEOUT")
        ->capture_default_str();
    app.add_option("--idle-timeout", s.idleTimeout,
                   "seconds a kept-alive connection may wait for its next request")
        ->envname("BELTDROP_SERVER_IDLE_TIMEOUT")
        ->capture_default_str();
    app.add_option("--io-threads", s.ioThreads, "threads that hold the connections")
        ->envname("BELTDROP_SERVER_IO_THREADS")
        ->capture_default_str();
    app.add_option("--max-connections", s.maxConnections,
                   "open connections at most (then the longest-waiting reading one is closed)")
        ->envname("BELTDROP_SERVER_MAX_CONNECTIONS")
        ->capture_default_str();

    app.add_option("--game-binary", s.gameBinary,
                   "the game's binary that verifies daily runs (default: beltdrop beside this server)")
        ->envname("BELTDROP_SERVER_GAME_BINARY");
    app.add_option("--verify-threads", s.verifyThreads,
                   "daily runs verified at once (each in a child process)")
        ->envname("BELTDROP_SERVER_VERIFY_THREADS")
        ->capture_default_str();
    app.add_option("--daily-grace-hours", s.dailyGraceHours,
                   "hours after a day's end (UTC) in which its challenge's runs are still taken")
        ->envname("BELTDROP_SERVER_DAILY_GRACE_HOURS")
        ->capture_default_str();
}

}  // namespace

int main(int argc, char** argv) {
    // The database, its journal and the admin token are the operator's alone.
    ::umask(0077);
    // Request threads allocate and free small buffers all day; a few shared malloc arenas keep
    // that from spreading into one slowly filling arena per thread.
    mallopt(M_ARENA_MAX, 2);
    CLI::App app{
        "beltdrop-server: the operator's API for beltdrop (registrations, play time, level results, level "
        "sets)"};
    ServerSettings s;
    addServeOptions(app, s);

    std::string file;
    CLI::App* pub = app.add_subcommand(
        "publish", "check a level text with the game's loader and publish it as the next level set");
    pub->add_option("FILE", file, "level-data text")->required();
    addStorageOptions(pub, s);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    try {
        if (pub->parsed()) return publish(s, file);
        return serve(s);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
