// The operator's HTTP server: the game's API under /standalone/api/, the published level texts
// under /standalone/levels/, the operators' JSON under /admin/api/, and the web build's files at
// "/" when a web folder is set. One process; several may share one PostgreSQL database. Its
// routes are one table of named handlers over the transport-neutral requests of Http.h.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/DailyApi.h"
#include "server/Store.h"

namespace server {

struct ServerConfig {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port (the bound one is announced)
    // The dashboard and the operators' API, on an origin of their own, so that no page of the web
    // folder shares the admin's cookie or passes the dashboard's origin checks.
    std::string adminHost = "127.0.0.1";
    int adminPort = 8081;
    std::string apiKey;
    std::string adminToken;
    std::string webDir;         // empty: no web files
    double ratePerSecond = 20;  // per sender; <= 0 turns limiting off
    double rateBurst = 40;
    int threads = 8;    // workers for storage and files (and database connections)
    int ioThreads = 2;  // threads that hold the connections
    // The dashboard's own workers (and read connections): admin requests never wait for, nor
    // hold, a worker of the game's; past a few waiting, they are asked to come back shortly.
    int adminThreads = 2;
    std::size_t adminQueue = 32;
    int readTimeoutSeconds = 5;   // a whole request (header and body) must arrive within this
    int idleTimeoutSeconds = 10;  // a kept-alive connection that sends nothing for this is closed
    int maxConnections = 20000;
    // TLS on both listeners: PEM files, read again by reloadTls() (SIGHUP). Both empty: plain HTTP.
    std::string tlsCert, tlsKey;
    // Peers whose X-Forwarded-For / X-Forwarded-Proto are believed ("10.0.0.0/8", "::1").
    std::vector<std::string> trustedProxies;
    // The address the game is told for level texts; empty: the listening scheme, host and port.
    std::string publicUrl;
    // The daily challenge: its verifier and its rules.
    DailyConfig daily;
};

class ApiServer {
  public:
    ApiServer(ServerConfig config, Store& store);
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Binds the listening sockets (the game's and the dashboard's); returns the game's port, or -1
    // (address in use, bad host...).
    int bind();
    int adminPort() const;
    // Reads the TLS certificate and key again; on failure (`error` set) the old ones stay in use.
    // Connections made afterwards get the new ones.
    bool reloadTls(std::string& error);
    // Serves until stop(); returns false if serving failed.
    bool serve();
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Compares two secrets in time that depends only on their lengths, not on where they differ.
bool SecretsEqual(const std::string& a, const std::string& b);

}  // namespace server
