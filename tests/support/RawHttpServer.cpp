/*
 * Runs a small scripted HTTP server for tests on one background thread. The constructor binds a
 * loopback port the kernel picks and starts serve(), which accepts one connection at a time and
 * passes it to handle(). That reads the request head, records it, picks an answer and then writes
 * it, resets the connection or leaves it hanging. Answers, the rule and the recorded requests are
 * shared with the test's thread under one mutex, so a test can script new replies while the server
 * runs.
 */
#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace bd::test {

namespace {

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts matter because std::tolower is undefined for negative char values.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

RawHttpServer::Answer RawHttpServer::Reply(int status, std::string_view reason, std::string_view body,
                                           std::string_view extraHeaders) {
    Answer a;
    // Each extra header must bring its own "\r\n", since the next one written here is the blank
    // line that ends the head. A body of "no route" gives Content-Length: 8.
    a.bytes = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n" +
              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
              std::string(extraHeaders) + "\r\n" + std::string(body);
    return a;
}

RawHttpServer::Answer RawHttpServer::Reset() {
    Answer a;
    a.reset = true;
    return a;
}

RawHttpServer::Answer RawHttpServer::Hang() {
    Answer a;
    a.hang = true;
    return a;
}

std::string RawHttpServer::Request::header(std::string_view name) const {
    // Starting at the first line break skips the request line. The stored head is cut before its
    // blank line, so the last header has no break after it: it runs to the end of the head, and
    // `at` becomes npos and ends the loop.
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line(head.data() + start,
                                    (end == std::string::npos ? head.size() : end) - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoreCase(line.substr(0, colon), name)) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        at = end;
    }
    return {};
}

RawHttpServer::RawHttpServer() {
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) return;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return;
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::listen(listenFd_, 64) != 0)
        return;
    // Set only once every step above has succeeded, so running() stays false after any failure.
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    // The flag and the wake byte must come before the join, and the closes after it: the thread
    // uses these descriptors and hanging_ until it ends.
    stopping_ = true;
    if (wakeFds_[1] >= 0) {
        const char c = 'x';
        (void)!::write(wakeFds_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : hanging_) ::close(fd);
    for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]})
        if (fd >= 0) ::close(fd);
}

std::string RawHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void RawHttpServer::answer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

void RawHttpServer::script(Rule rule) {
    std::lock_guard lock(mutex_);
    rule_ = std::move(rule);
}

std::vector<RawHttpServer::Request> RawHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t RawHttpServer::countTo(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(received_.begin(), received_.end(), [&](const Request& r) { return r.path == path; }));
}

void RawHttpServer::serve() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, 200) <= 0) continue;
        if (fds[1].revents) break;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) handle(fd);
    }
}

void RawHttpServer::handle(int fd) {
    // Read the request head (a GET has no body), waiting at most a couple of seconds for it.
    std::string head;
    // The wait goes in slices of 50 ms so that a stop is noticed long before the deadline.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           std::chrono::steady_clock::now() < end && !stopping_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    Request r;
    const std::size_t sp1 = head.find(' ');
    const std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : head.find(' ', sp1 + 1);
    // "GET /a?b=1 HTTP/1.1" gives the target "/a?b=1" and the path "/a". With fewer than two
    // spaces both stay empty, and the request is still recorded.
    if (sp2 != std::string::npos) r.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    r.path = r.target.substr(0, r.target.find('?'));
    r.head = head.substr(0, head.find("\r\n\r\n"));
    Answer a = Reply(404, "Not Found", "no route");
    {
        std::lock_guard lock(mutex_);
        // Recorded before any answer goes out, so a client that has its reply finds its request
        // already counted.
        received_.push_back(r);
        std::optional<Answer> scripted;
        // The rule runs with mutex_ held, so it must not call answer(), script(), requests() or
        // countTo() on this server: the mutex is not recursive.
        if (rule_) scripted = rule_(r);
        if (scripted)
            a = std::move(*scripted);
        else if (auto it = answers_.find(r.path); it != answers_.end())
            a = it->second;
    }
    if (a.hang) {
        std::lock_guard lock(mutex_);
        // The descriptor now belongs to hanging_ and is closed by the destructor, which frees this
        // thread for the next connection.
        hanging_.push_back(fd);
        return;
    }
    if (a.reset) {
        const linger abort{1, 0};  // close() now sends a reset
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
        return;
    }
    sendAll(fd, a.bytes);
    ::shutdown(fd, SHUT_WR);
    // Let the client read to the end before the socket goes.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 200);
    ::close(fd);
}

}  // namespace bd::test
