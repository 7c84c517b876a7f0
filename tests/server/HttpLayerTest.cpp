// The server's HTTP layer from outside, byte for byte: floods of slow and idle connections are cut
// off in bounded time and count while a normal client is served, header and body caps, pipelined
// requests, HTTP/1.0, and byte ranges.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ServerTestSupport.h"

using namespace servertest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Everything the server sends until it closes, or until `quietMs` pass without a byte.
std::string readUntilQuiet(int fd, int quietMs) {
    std::string got;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quietMs) <= 0) break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Sends `data` on a fresh connection and returns what comes back.
std::string exchange(int port, const std::string& data, int quietMs = 1000) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    sendAll(fd, data);
    std::string got = readUntilQuiet(fd, quietMs);
    close(fd);
    return got;
}

// Whether the server has closed this connection (a read sees the end, or a reset).
bool closedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
    }
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const std::string kPing = "GET /standalone/api/ping? HTTP/1.1\r\nHost: x\r\neduKey: QUIVERPLANKTON\r\n\r\n";

class HttpLayer : public ::testing::Test {
  protected:
    void startWith(std::vector<std::string> args) {
        server_ = std::make_unique<ServerProcess>(dir_.path() / "server", std::move(args));
        ASSERT_TRUE(server_->start()) << server_->output();
    }
    int port() const { return server_->port(); }
    int adminPort() const { return server_->adminPort(); }

    TempDir dir_;
    std::unique_ptr<ServerProcess> server_;
};

// A few hundred connections that send nothing, or the start of a request and then one header line
// now and then, with two workers: a normal client is answered at once all along, and every flood
// connection is closed within the request deadline (count bounded by --max-connections).
TEST_F(HttpLayer, SlowAndIdleFloodsAreCutOffWhileANormalClientIsServed) {
    startWith({"--read-timeout", "1", "--idle-timeout", "1", "--threads", "2", "--max-connections", "256"});
    constexpr int kIdle = 150, kSlow = 150;
    std::vector<int> idle, slow;
    for (int i = 0; i < kIdle; ++i) idle.push_back(connectTo(port()));
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(connectTo(port()));
        sendAll(slow.back(), "GET /standalone/api/ping? HTTP/1.1\r\nHost: x\r\n");
    }
    // Kept-alive connections that asked once and then sit idle.
    std::vector<int> kept;
    for (int i = 0; i < 20; ++i) {
        kept.push_back(connectTo(port()));
        sendAll(kept.back(), kPing);
    }
    const auto start = Clock::now();
    int probes = 0, answered = 0;
    double worstMs = 0;
    while (Clock::now() - start < std::chrono::milliseconds(2500)) {
        for (std::size_t i = 0; i < slow.size(); ++i) sendAll(slow[i], "X-a: b\r\n");
        const auto t = Clock::now();
        const std::string r =
            exchange(port(), kPing.substr(0, kPing.size() - 2) + "Connection: close\r\n\r\n", 3000);
        ++probes;
        if (r.rfind("HTTP/1.1 200", 0) == 0 && r.find("\r\n\r\nOK") != std::string::npos) ++answered;
        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(answered, probes);
    EXPECT_LT(worstMs, 1000) << "a normal client waited behind the flood";
    // All flood connections are gone: the slow ones got no 200 and the idle ones nothing at all.
    int open = 0;
    for (int fd : idle) open += closedByServer(fd) ? 0 : 1;
    for (int fd : slow) open += closedByServer(fd) ? 0 : 1;
    for (int fd : kept) open += closedByServer(fd) ? 0 : 1;
    EXPECT_EQ(open, 0);
    for (int fd : idle) close(fd);
    for (int fd : slow) close(fd);
    for (int fd : kept) close(fd);
}

// Past --max-connections the longest-waiting reading connection makes room: an idle flood larger
// than the cap never locks a new client out, even before the deadline.
TEST_F(HttpLayer, AFloodOverTheConnectionCapMakesRoomForNewClients) {
    startWith({"--read-timeout", "30", "--max-connections", "64"});
    std::vector<int> idle;
    for (int i = 0; i < 150; ++i) idle.push_back(connectTo(port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string r =
        exchange(port(), kPing.substr(0, kPing.size() - 2) + "Connection: close\r\n\r\n", 3000);
    EXPECT_EQ(r.rfind("HTTP/1.1 200", 0), 0u) << r;
    int closedCount = 0;
    for (int fd : idle) closedCount += closedByServer(fd) ? 1 : 0;
    EXPECT_GE(closedCount, 150 - 64);
    for (int fd : idle) close(fd);
}

TEST_F(HttpLayer, HeaderAndBodyCapsAreAnsweredWithTheirStatus) {
    startWith({});
    auto status = [](const std::string& reply) { return reply.substr(0, reply.find("\r\n")); };
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
    std::string fields101;
    for (int i = 0; i < 101; ++i) fields101 += "X-" + std::to_string(i) + ": y\r\n";
    std::string fields80;
    for (int i = 0; i < 80; ++i) fields80 += "X-" + std::to_string(i) + ": y\r\n";
    const std::string get = "GET /standalone/api/ping? HTTP/1.1\r\nHost: x\r\neduKey: QUIVERPLANKTON\r\n";
    struct Case {
        std::string request;
        const char* status;
        bool toDashboard = false;
    };
    const std::vector<Case> cases = {
        {get + many + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
        {get + fields101 + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
        {get + "X-Big: " + std::string(17000, 'b') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {get + fields80 + "\r\n", "HTTP/1.1 200 OK"},
        {"GET /standalone/api/ping?" + std::string(17000, 'q') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 414 URI Too Long"},
        // The API takes small bodies only, whatever their type; GET routes none.
        {"POST /standalone/api/ping HTTP/1.1\r\nHost: x\r\nContent-Length: 9000\r\n\r\n" +
             std::string(9000, 'a'),
         "HTTP/1.1 413 Payload Too Large"},
        {"GET /standalone/api/ping? HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789",
         "HTTP/1.1 413 Payload Too Large"},
        {"POST /admin/api/levelsets HTTP/1.1\r\nHost: x\r\nContent-Length: 3000000\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large", true},
        {"POST /admin/api/levelsets HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n300000\r\n" +
             std::string(0x300000, 'l') + "\r\n0\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large", true},
        // Under the cap, the publish route reads the body (and then wants the token).
        {"POST /admin/api/levelsets HTTP/1.1\r\nHost: x\r\nContent-Length: 1500000\r\n\r\n" +
             std::string(1500000, 'l'),
         "HTTP/1.1 401 Unauthorized", true},
        {"BREW / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        const std::string r = exchange(c.toDashboard ? adminPort() : port(), c.request);
        EXPECT_EQ(status(r), c.status) << c.request.substr(0, 60);
        if (std::string(c.status).find(" 413 ") != std::string::npos) {
            EXPECT_GT(r.size(), r.find("\r\n\r\n") + 4) << "a refusal says why: " << c.request.substr(0, 60);
        }
    }
}

// A level text on a slow link is not cut off by the plain request deadline: a large body gets
// time by its size (here 1 s plus 2 s for 128 KiB, sent over about 2 s).
TEST_F(HttpLayer, ALargeBodyOnASlowLinkGetsTimeByItsSize) {
    startWith({"--read-timeout", "1"});
    const int fd = connectTo(adminPort());
    const std::size_t size = 128 * 1024;
    sendAll(fd, "POST /admin/api/levelsets HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) +
                    "\r\n\r\n");
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        sendAll(fd, std::string(size / 8, 'l'));
    }
    const std::string reply = readUntilQuiet(fd, 2000);
    close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 401", 0), 0u) << "cut off: " << reply.substr(0, 80);
}

// The README's publish command: curl's --data-binary sends the shipped 70 KB text as a form.
TEST_F(HttpLayer, TheReadmePublishCommandPublishesTheShippedText) {
    if (RunProgram({"/usr/bin/curl", "--version"}, 10).exitCode != 0) GTEST_SKIP() << "no curl";
    startWith({"--admin-token", "tok"});
    const fs::path text = SourceDir() / "data" / "DefaultLevelData.txt";
    ASSERT_GT(fs::file_size(text), 60000u);
    const ProgramResult r = RunProgram(
        {"/usr/bin/curl", "-s", "-H", "Authorization: Bearer tok", "--data-binary", "@" + text.string(),
         "http://127.0.0.1:" + std::to_string(adminPort()) + "/admin/api/levelsets"},
        30);
    EXPECT_EQ(r.out, R"({"version":1})") << r.err;
    // The same with curl's wait for "100 Continue" asked for explicitly: the whole text arrives
    // again, so it is refused as the live one.
    const ProgramResult again =
        RunProgram({"/usr/bin/curl", "-s", "-H", "Authorization: Bearer tok", "-H", "Expect: 100-continue",
                    "--data-binary", "@" + text.string(),
                    "http://127.0.0.1:" + std::to_string(adminPort()) + "/admin/api/levelsets"},
                   30);
    EXPECT_EQ(
        again.out,
        R"({"error":"this text is identical to the live level set (version 1); nothing is published","version":1})")
        << again.err;
}

TEST_F(HttpLayer, PipelinedRequestsAreAllAnsweredInOrder) {
    startWith({});
    const std::string hveax =
        "GET /standalone/api/hveax?a=3&b=1&c=1.0 HTTP/1.1\r\nHost: x\r\neduKey: QUIVERPLANKTON\r\n\r\n";
    const std::string missing =
        "GET /standalone/api/nosuch? HTTP/1.1\r\nHost: x\r\neduKey: QUIVERPLANKTON\r\n\r\n";
    const std::string r = exchange(port(), kPing + hveax + kPing + missing + kPing);
    EXPECT_EQ(countOf(r, "HTTP/1.1 "), 5) << r;
    const auto first = r.find("\r\n\r\nOK"), json = r.find(R"({"ex":"")"), third = r.find("\r\n\r\nOK", json),
               notFound = r.find("HTTP/1.1 404", third), last = r.find("\r\n\r\nOK", notFound);
    EXPECT_LT(first, json);
    EXPECT_NE(json, std::string::npos);
    EXPECT_NE(third, std::string::npos);
    EXPECT_NE(notFound, std::string::npos);
    EXPECT_NE(last, std::string::npos);
}

TEST_F(HttpLayer, Http10IsAnsweredInKindAndClosedUnlessKeptAlive) {
    startWith({});
    const std::string plain =
        exchange(port(), "GET /standalone/api/ping? HTTP/1.0\r\neduKey: QUIVERPLANKTON\r\n\r\n");
    EXPECT_EQ(plain.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << plain;
    EXPECT_EQ(plain.substr(plain.size() - 2), "OK");

    const int fd = connectTo(port());
    sendAll(fd,
            "GET /standalone/api/ping? HTTP/1.0\r\nConnection: keep-alive\r\neduKey: QUIVERPLANKTON\r\n\r\n");
    const std::string first = readUntilQuiet(fd, 500);
    EXPECT_NE(first.find("Connection: keep-alive"), std::string::npos) << first;
    sendAll(fd, "GET /standalone/api/ping? HTTP/1.0\r\neduKey: QUIVERPLANKTON\r\n\r\n");
    const std::string second = readUntilQuiet(fd, 500);
    EXPECT_EQ(second.rfind("HTTP/1.0 200 OK", 0), 0u) << second;
    EXPECT_TRUE(closedByServer(fd));
    close(fd);
}

TEST_F(HttpLayer, OneByteRangeIsServedAsPartialContentAndListsOfRangesAsTheWholeFile) {
    const fs::path web = dir_.path() / "web";
    fs::create_directories(web);
    std::string data(100000, 'x');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    WriteFile(web / "big.bin", data);
    startWith({"--web-dir", web.string()});
    auto get = [&](const std::string& range) {
        return exchange(
            port(), "GET /big.bin HTTP/1.1\r\nHost: x\r\nRange: " + range + "\r\nConnection: close\r\n\r\n");
    };
    auto body = [](const std::string& r) { return r.substr(r.find("\r\n\r\n") + 4); };

    const std::string four = get("bytes=0-3");
    EXPECT_EQ(four.rfind("HTTP/1.1 206", 0), 0u) << four.substr(0, 200);
    EXPECT_NE(four.find("Content-Range: bytes 0-3/100000"), std::string::npos);
    EXPECT_EQ(body(four), "abcd");
    EXPECT_EQ(body(get("bytes=-2")), data.substr(99998));
    EXPECT_EQ(body(get("bytes=99990-")), data.substr(99990));

    std::string hundred = "bytes=0-99999";
    for (int i = 1; i < 100; ++i) hundred += ",0-" + std::to_string(99999 - i);
    const std::string whole = get(hundred);
    EXPECT_EQ(whole.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(body(whole).size(), data.size()) << "a list of ranges is never served piece by piece";

    EXPECT_EQ(get("bytes=100000-").rfind("HTTP/1.1 416", 0), 0u);
    EXPECT_EQ(get("bytes=9-3").rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(get("lines=1-2").rfind("HTTP/1.1 200", 0), 0u);
}

}  // namespace
