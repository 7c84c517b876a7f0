// The HTTP layer of the operator server, event-driven on Boost.Beast and Asio: a few I/O threads
// hold every connection; the handlers that may block (storage, files) run on a fixed worker pool,
// never on an I/O thread. Every request has a deadline for its whole header and body, idle
// keep-alive connections are closed after a timeout, header count and size and each route's body
// are capped, pipelined requests are answered in order, and HTTP/1.0 is spoken to whoever speaks
// it. Listeners may speak TLS, with a certificate that can be reloaded while running.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "server/Http.h"
#include "server/Router.h"

namespace server {

struct HttpLimits {
    std::chrono::milliseconds requestTimeout{5000};  // a whole request, from its first byte
    std::chrono::milliseconds idleTimeout{10000};    // between requests on a kept-alive connection
    std::chrono::milliseconds writeTimeout{10000};   // a whole reply
    std::size_t headerBytes = 16 * 1024;             // request line and header fields
    std::size_t headerFields = 100;
    std::size_t maxConnections = 20000;  // over it, the longest-waiting reading connection is closed
    std::size_t queueLimit = 4096;       // requests waiting for a worker; over it: 503
    int ioThreads = 2;
    int workers = 8;
};

// A worker pool of one listener's own: its routes' blocking handlers then never wait for, nor
// hold, a worker of the shared pool. Past `queueLimit` requests waiting, a request is answered
// 503 with Retry-After 1 and `busyText`.
struct PoolLimits {
    int workers = 2;
    std::size_t queueLimit = 4;
    std::string busyText = "busy, try again";
};

// A TLS certificate and key (PEM files), loaded at start and again on reload().
class TlsIdentity {
  public:
    TlsIdentity(std::string certFile, std::string keyFile);
    ~TlsIdentity();
    // Loads the files; false with `error` set when they cannot be used (the old ones stay).
    bool reload(std::string& error);
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

class HttpServer {
  public:
    explicit HttpServer(HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds HOST:PORT (port 0: any free port) for `router`, named `name` in requests; over TLS
    // when `tls` is given. Returns the bound port, or -1 with `error` set. The router and the
    // identity must outlive the server. With `ownPool`, the listener's blocking handlers run on a
    // pool of its own instead of the shared one.
    int listen(const std::string& name, const std::string& host, int port, const Router& router,
               std::string& error, TlsIdentity* tls = nullptr, const PoolLimits* ownPool = nullptr);

    // Fills HttpRequest::client and ::secure from the connection (and, for trusted proxies,
    // their forwarding headers). By default: the peer, and whether the listener speaks TLS.
    std::function<void(HttpRequest&)> resolveClient;

    // Serves until stop() (callable from any thread). Returns false if serving failed.
    bool run();
    void stop();
    // Lets the handlers running on the worker pools finish and starts no more.
    void stopWorkers();

    std::size_t openConnections() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
