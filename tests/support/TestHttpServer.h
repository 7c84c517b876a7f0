// A real HTTP or HTTPS server on 127.0.0.1 for tests. It listens on a free port in a background
// thread from construction to destruction, answers each path with the reply a test scripted for
// it and records every request it receives, so the test can check what went over the wire.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bd::test {

// A request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string target;  // path and query exactly as sent, still escaped
    std::string path;    // the path, unescaped
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> params;  // query and form fields, unescaped
    std::string body;

    // The first header of that name (any case); empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The first parameter of that name; empty when absent.
    std::string param(std::string_view name) const;
    std::size_t paramCount() const { return params.size(); }
};

// What the server answers on a path.
struct ScriptedReply {
    ScriptedReply() = default;
    ScriptedReply(int status_, std::string body_, std::string contentType_ = "text/plain",
                  std::vector<std::pair<std::string, std::string>> headers_ = {})
        : status(status_),
          body(std::move(body_)),
          contentType(std::move(contentType_)),
          headers(std::move(headers_)) {}

    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    // Time to wait before answering.
    std::chrono::milliseconds delay{0};
    // Above 0: the body goes out chunked (no Content-Length) in pieces of this size...
    std::size_t chunkSize = 0;
    // ...with this pause between pieces.
    std::chrono::milliseconds chunkInterval{0};
};

class TestHttpServer {
  public:
    struct Options {
        // Serve HTTPS with a fresh self-signed certificate.
        bool tls = false;
        // The name the certificate is issued for: an IP address or a host name.
        std::string certificateHost = "127.0.0.1";
    };

    TestHttpServer();
    explicit TestHttpServer(const Options& options);
    // Stops listening and waits for the server thread; replies still waiting give up.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // False when the server could not start (the port or the certificate failed).
    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https) followed by the path and query as given.
    std::string url(std::string_view pathAndQuery = "/") const;
    // The certificate in PEM form (TLS only), for a client to trust.
    const std::string& certificatePem() const { return certificatePem_; }

    // Answers requests (any method) whose unescaped path is `path`; other paths get a 404.
    void reply(const std::string& path, ScriptedReply reply);

    std::vector<ReceivedRequest> requests() const;
    std::size_t requestCount() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool tls_ = false;
    std::string certificatePem_;
};

}  // namespace bd::test
