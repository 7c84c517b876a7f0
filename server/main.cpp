// beltdrop-server: the operator's HTTP API for the game, and `publish` for level sets.
#include <CLI/CLI.hpp>

#include <malloc.h>

#include <pthread.h>
#include <sys/stat.h>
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
#include "server/ServerSettings.h"
#include "server/Store.h"

namespace fs = std::filesystem;
using namespace server;

namespace {

int fail(const std::string& message) {
    std::cerr << "beltdrop-server: " << message << std::endl;
    return 1;
}

// The web build beside the build folder (…/build-web next to …/build/beltdrop-server), if any.
std::string defaultWebDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path candidate = exe.parent_path().parent_path() / "build-web";
    return fs::is_directory(candidate, ec) ? candidate.string() : std::string{};
}

std::unique_ptr<Database> openStore(const ServerSettings& s, int connections) {
    PrepareDataDir(s.dataDir);
    auto db = OpenDatabase(s.db, s.dataDir, connections, s.syncFull);
    Store(*db).migrate();
    return db;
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

int serve(const ServerSettings& s) {
    ServerConfig config;
    std::string error;
    if (!ParseListen(s.listen, config.host, config.port, error)) return fail(error);
    if (s.apiKey.empty()) return fail("the API key must not be empty");
    if (s.threads < 1 || s.threads > 256) return fail("--threads must be 1..256");
    if (s.readTimeout < 1 || s.readTimeout > 300) return fail("--read-timeout must be 1..300 seconds");
    if (s.rateLimit < 0) return fail("--rate-limit must not be negative");
    if (s.retainDays < 0 || s.retainDays > 100000) return fail("--retain-days must be 0..100000");
    config.apiKey = s.apiKey;
    config.threads = s.threads;
    config.readTimeoutSeconds = s.readTimeout;
    config.ratePerSecond = s.rateLimit;
    config.rateBurst = s.rateLimit * 2;
    config.webDir = s.webDir.empty() ? defaultWebDir() : s.webDir;
    if (!s.webDir.empty() && !fs::is_directory(s.webDir))
        return fail("--web-dir " + s.webDir + " is not a folder");

    // SIGINT and SIGTERM end the server in order: they are taken by one thread, which stops it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    PrepareDataDir(s.dataDir);
    bool made = false;
    config.adminToken = ResolveAdminToken(s.adminToken, s.dataDir, made);
    std::unique_ptr<Database> db = openStore(s, config.threads);
    // The dashboard's reads on connections of their own (or a replica), never the game's.
    std::unique_ptr<Database> adminReads = OpenReadDatabase(s.readDb.empty() ? s.db : s.readDb, s.dataDir, 2);
    Store store(*db, adminReads.get());
    ApiServer api(config, store);
    const int port = api.bind();
    if (port < 0) return fail("cannot listen on " + s.listen + " (address in use or not available)");
    if (made)
        std::cout << "admin token (made now, kept in " << (fs::path(s.dataDir) / "admin-token").string()
                  << ", shown only this once): " << config.adminToken << "\n";
    std::cout << "listening on http://" << config.host << ":" << port << "/standalone/api/" << std::endl;

    // Raw report rows past the kept days go at start-up and then every hour; the figures are
    // kept in their counts and do not change.
    std::mutex retainMutex;
    std::condition_variable retainWake;
    bool stopping = false;
    std::thread retainer;
    if (s.retainDays > 0)
        retainer = std::thread([&] {
            std::unique_lock lock(retainMutex);
            while (!stopping) {
                lock.unlock();
                try {
                    const int before = Store::AddDays(Store::Today(), -s.retainDays);
                    const std::int64_t n = store.dropRawRowsBefore(before);
                    if (n > 0)
                        std::cerr << "beltdrop-server: dropped " << n << " raw report rows dated before "
                                  << before << std::endl;
                } catch (const std::exception& e) {
                    std::cerr << "beltdrop-server: dropping old raw rows failed: " << e.what() << std::endl;
                }
                lock.lock();
                retainWake.wait_for(lock, std::chrono::hours(1), [&] { return stopping; });
            }
        });

    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        api.stop();
    });
    const bool ok = api.serve();
    {
        std::lock_guard lock(retainMutex);
        stopping = true;
    }
    retainWake.notify_all();
    if (retainer.joinable()) retainer.join();
    // Wake the signal thread if serving ended by itself.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return ok ? 0 : fail("the server stopped with an error");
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
    auto common = [&s](CLI::App* cmd) {
        cmd->add_option("--data-dir", s.dataDir, "folder for the SQLite database and the admin token")
            ->envname("BELTDROP_SERVER_DATA_DIR")
            ->capture_default_str();
        cmd->add_option("--db", s.db,
                        "database: sqlite:PATH (default: server.db in the data folder) or postgresql://...")
            ->envname("BELTDROP_SERVER_DB");
    };
    app.add_option("--listen", s.listen, "HOST:PORT to listen on (port 0: any free port)")
        ->envname("BELTDROP_SERVER_LISTEN")
        ->capture_default_str();
    common(&app);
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
                   "folder of the web build served at / (default: build-web beside the build)")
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
    app.add_option("--threads", s.threads, "request threads (and database connections)")
        ->envname("BELTDROP_SERVER_THREADS")
        ->capture_default_str();
    app.add_option("--read-timeout", s.readTimeout, "seconds a request may take to arrive")
        ->envname("BELTDROP_SERVER_READ_TIMEOUT")
        ->capture_default_str();

    std::string file;
    CLI::App* pub = app.add_subcommand(
        "publish", "check a level text with the game's loader and publish it as the next level set");
    pub->add_option("FILE", file, "level-data text")->required();
    common(pub);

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
