// A bare HTTP/1.1 server on 127.0.0.1 that writes each reply byte for byte as a test scripts it,
// for what a real server library will not send: any status line and reason phrase, raw control
// bytes, a reply cut short, a connection reset instead of a reply, or no reply at all. It serves
// one connection at a time and closes each after its reply.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bd::test {

class RawHttpServer {
  public:
    struct Answer {
        std::string bytes;   // written as they are, then the connection is closed
        bool reset = false;  // instead: close the connection with a TCP reset, no reply
        bool hang = false;   // instead: keep the connection open and never answer
    };
    // A complete reply with the given status line parts, a Content-Length and Connection: close.
    static Answer Reply(int status, std::string_view reason, std::string_view body,
                        std::string_view extraHeaders = "");
    static Answer Reset();
    static Answer Hang();

    struct Request {
        std::string target;  // as sent, still escaped
        std::string path;    // the target up to "?"
        std::string head;    // the request line and headers as received
        // The first header of that name (any case); empty when absent.
        std::string header(std::string_view name) const;
    };

    RawHttpServer();
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    std::string url(std::string_view path = "/") const;

    // What requests for `path` (the target up to "?") get; other paths get a 404.
    void answer(const std::string& path, Answer answer);
    // A rule asked first for every request: its answer, or nothing to leave the request to the
    // answers by path. It runs on the server's thread, one request at a time, so it may keep
    // state of its own (a count, the ids it gave out) without a lock.
    using Rule = std::function<std::optional<Answer>(const Request&)>;
    void script(Rule rule);
    std::vector<Request> requests() const;
    std::size_t countTo(const std::string& path) const;

  private:
    void serve();
    void handle(int fd);

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    Rule rule_;
    std::vector<Request> received_;
    std::vector<int> hanging_;  // connections held open until the server stops
    std::thread thread_;
};

}  // namespace bd::test
