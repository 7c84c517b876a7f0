// The server's settings: each from its flag, else its BELTDROP_SERVER_... environment variable,
// else its default. Checked before anything starts, so a bad one stops the server with a message.
#pragma once

#include <string>
#include <vector>

namespace server {

constexpr const char* kDefaultListen = "127.0.0.1:8080";
constexpr const char* kDefaultApiKey = "QUIVERPLANKTON";  // the game's own default key
constexpr const char* kDefaultDataDir = "server-data";

struct ServerSettings {
    std::string listen = kDefaultListen;
    std::string adminListen;  // empty: the host of `listen` and the next port
    std::string tlsCert, tlsKey;
    std::vector<std::string> trustedProxies;
    std::string publicUrl;
    std::string dataDir = kDefaultDataDir;
    std::string db;      // empty: SQLite in the data folder
    std::string readDb;  // where admin reads go; empty: the same database on connections of their own
    std::string apiKey = kDefaultApiKey;
    std::string adminToken;  // empty: read from (or made in) the data folder
    std::string webDir;      // empty: build-web next to the build folder, when present
    double rateLimit = 20;   // requests per second per sender; 0 turns limiting off
    int threads = 8;
    int ioThreads = 2;
    int readTimeout = 5;   // seconds for a whole request
    int idleTimeout = 10;  // seconds a kept-alive connection may wait for its next request
    int maxConnections = 20000;
    bool syncFull = false;  // SQLite: sync every commit to the disk, not only to the OS
    int retainDays = 0;     // raw report rows older than this many days are dropped; 0 keeps them all
    // The daily challenge: the game binary that verifies runs (empty: beltdrop beside the
    // server), its threads, and how long after a day's end its runs are taken.
    std::string gameBinary;
    int verifyThreads = 2;
    double dailyGraceHours = 6;
};

// "HOST:PORT" (HOST an IPv4 address or a name, PORT 0..65535); false with `error` set otherwise.
bool ParseListen(const std::string& text, std::string& host, int& port, std::string& error);

// The admin token to use: `configured` when set; else the one stored in dataDir/admin-token;
// else a new random one, stored there readable by the owner only (made == true then, and the
// caller shows it once). Throws std::runtime_error when the folder cannot be used.
std::string ResolveAdminToken(const std::string& configured, const std::string& dataDir, bool& made);

// Makes the data folder (owner-only) if needed; throws std::runtime_error with a message.
void PrepareDataDir(const std::string& dataDir);

}  // namespace server
