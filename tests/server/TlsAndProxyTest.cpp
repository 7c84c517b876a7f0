// The server facing the internet: TLS with a certificate reloaded on SIGHUP, and behind a proxy,
// forwarding headers believed from trusted proxies only. The address the game is told for level
// texts never comes from the request.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "ServerTestSupport.h"

using namespace servertest;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* kCurl = "/usr/bin/curl";

// A self-signed certificate for 127.0.0.1 with this common name, as PEM files in `dir`.
bool makeCertificate(const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    const ProgramResult r = RunProgram(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
         (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()},
        60);
    return r.exitCode == 0;
}

// One request through curl, trusting only `ca`; the body, or "" when the TLS check failed.
ProgramResult curlTls(const fs::path& ca, const std::string& url, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{kCurl, "-s", "--max-time", "10", "--cacert", ca.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    return RunProgram(argv, 30);
}

// A raw request whose headers (Host included) are exactly `headers`.
std::string rawGet(int port, const std::string& target, const std::string& headers) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    const std::string req = "GET " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return got;
}

bool toolsPresent() {
    return fs::exists(kCurl) && fs::exists("/usr/bin/openssl");
}

TEST(ServerTls, ServesOverTlsNamesHttpsAddressesAndReloadsItsCertificateOnSighup) {
    if (!toolsPresent()) GTEST_SKIP() << "needs curl and openssl";
    TempDir dir;
    const fs::path live = dir.path() / "live", first = dir.path() / "first", second = dir.path() / "second";
    ASSERT_TRUE(makeCertificate(first, "first.test"));
    ASSERT_TRUE(makeCertificate(second, "second.test"));
    fs::create_directories(live);
    fs::copy_file(first / "cert.pem", live / "cert.pem");
    fs::copy_file(first / "key.pem", live / "key.pem");
    ServerProcess server(dir.path() / "server", {"--tls-cert", (live / "cert.pem").string(), "--tls-key",
                                                 (live / "key.pem").string(), "--admin-token", "tok"});
    ASSERT_TRUE(server.start()) << server.output();
    const std::string api = "https://127.0.0.1:" + std::to_string(server.port());
    const std::string admin = "https://127.0.0.1:" + std::to_string(server.adminPort());
    const std::vector<std::string> key{"-H", "eduKey: QUIVERPLANKTON"};

    EXPECT_EQ(curlTls(first / "cert.pem", api + "/standalone/api/ping?", key).out, "OK");
    EXPECT_NE(curlTls(second / "cert.pem", api + "/standalone/api/ping?", key).exitCode, 0);
    // Plain HTTP on the TLS port gets no reply from the API.
    EXPECT_NE(Api(server.port(), "ping?").status, 200);

    // The level-set address names https and this server, and the dashboard's cookie is Secure.
    const ProgramResult published = curlTls(first / "cert.pem", admin + "/admin/api/levelsets",
                                            {"-H", "Authorization: Bearer tok", "--data-binary",
                                             "@" + (SourceDir() / "data" / "DefaultLevelData.txt").string()});
    ASSERT_EQ(published.out, R"({"version":1})") << published.err;
    const json where =
        json::parse(curlTls(first / "cert.pem", api + "/standalone/api/hveax?a=3&b=1&c=1.0", key).out);
    EXPECT_EQ(where["e"], api + "/standalone/levels/1");
    const ProgramResult signin = curlTls(first / "cert.pem", admin + "/admin/signin",
                                         {"-i", "-H", "Origin: " + admin, "--data", "token=tok"});
    EXPECT_NE(signin.out.find("; Secure"), std::string::npos) << signin.out;

    // A broken file is not taken: the old certificate stays.
    // Waits (up to 10 s) until the log holds `count` lines with `what`.
    auto waitForLog = [&server](const std::string& what, int count) {
        for (int i = 0; i < 500; ++i) {
            const std::string out = server.output();
            int n = 0;
            for (auto at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
            if (n >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    fs::resize_file(live / "cert.pem", 10);
    server.signal(SIGHUP);
    EXPECT_TRUE(waitForLog("not reloaded", 1));
    EXPECT_EQ(curlTls(first / "cert.pem", api + "/standalone/api/ping?", key).out, "OK");
    EXPECT_NE(server.output().find("not reloaded"), std::string::npos) << server.output();

    // The renewed certificate is served after SIGHUP, without a restart.
    fs::copy_file(second / "cert.pem", live / "cert.pem", fs::copy_options::overwrite_existing);
    fs::copy_file(second / "key.pem", live / "key.pem", fs::copy_options::overwrite_existing);
    server.signal(SIGHUP);
    EXPECT_TRUE(waitForLog("TLS certificate reloaded", 1));
    EXPECT_EQ(curlTls(second / "cert.pem", api + "/standalone/api/ping?", key).out, "OK");
    EXPECT_NE(curlTls(first / "cert.pem", api + "/standalone/api/ping?", key).exitCode, 0);
    EXPECT_EQ(curlTls(second / "cert.pem", admin + "/admin/api/summary", {"-H", "Authorization: Bearer tok"})
                  .exitCode,
              0);
    EXPECT_NE(server.output().find("TLS certificate reloaded"), std::string::npos);
}

TEST(ServerTls, ACertificateThatCannotBeUsedStopsTheServer) {
    TempDir dir;
    WriteFile(dir.path() / "cert.pem", "not a certificate");
    WriteFile(dir.path() / "key.pem", "not a key");
    const std::string bin = (BinaryDir() / "beltdrop-server").string();
    const ProgramResult bad =
        RunProgram({bin, "--data-dir", (dir.path() / "d").string(), "--listen", "127.0.0.1:0", "--tls-cert",
                    (dir.path() / "cert.pem").string(), "--tls-key", (dir.path() / "key.pem").string()},
                   30);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("TLS certificate"), std::string::npos) << bad.err;
    const ProgramResult half = RunProgram(
        {bin, "--data-dir", (dir.path() / "d").string(), "--listen", "127.0.0.1:0", "--tls-cert", "x.pem"},
        30);
    EXPECT_EQ(half.exitCode, 1);
    EXPECT_NE(half.err.find("--tls-key"), std::string::npos) << half.err;
}

// Behind a proxy: the limiter keys on the client the trusted proxy names, the scheme it names
// marks the cookie Secure; from any other peer the same headers change nothing.
TEST(ServerProxy, ForwardingHeadersAreBelievedFromTrustedProxiesOnly) {
    TempDir dir;
    auto ping = [](int port, const std::string& forwardedFor) {
        return Request(port, "GET", "/standalone/api/ping?",
                       {{"eduKey", "QUIVERPLANKTON"}, {"X-Forwarded-For", forwardedFor}})
            .status;
    };
    ServerProcess behind(dir.path() / "a", {"--rate-limit", "5", "--trusted-proxy", "127.0.0.0/8,::1"});
    ASSERT_TRUE(behind.start()) << behind.output();
    int limited = 0;
    for (int i = 0; i < 30; ++i) limited += ping(behind.port(), "203.0.113.1") == 420;
    EXPECT_GT(limited, 10);
    // Another client behind the same proxy has its own allowance; a chain is read from the right.
    EXPECT_EQ(ping(behind.port(), "203.0.113.2"), 200);
    EXPECT_EQ(ping(behind.port(), "203.0.113.1, 198.51.100.9"), 200);
    EXPECT_EQ(ping(behind.port(), "198.51.100.9, 127.0.0.9"), 200);
    EXPECT_EQ(ping(behind.port(), "203.0.113.1, 127.0.0.9"), 420) << "a trusted hop is skipped";
    // The log names the client, not the proxy.
    Request(behind.adminPort(), "GET", "/admin/api/summary",
            {{"Authorization", "Bearer wrong"}, {"X-Forwarded-For", "192.0.2.44"}});
    EXPECT_NE(behind.output().find("from 192.0.2.44"), std::string::npos) << behind.output();
    const std::string self = "http://127.0.0.1:" + std::to_string(behind.adminPort());
    const HttpReply secure = Request(behind.adminPort(), "POST", "/admin/signin",
                                     {{"Content-Type", "application/x-www-form-urlencoded"},
                                      {"Origin", self},
                                      {"X-Forwarded-Proto", "https"},
                                      {"X-Forwarded-For", "192.0.2.45"}},
                                     "token=test-admin-token");
    EXPECT_NE(secure.header("Set-Cookie").find("; Secure"), std::string::npos);

    // Not behind a trusted proxy: a sender cannot pick a fresh key by naming another address.
    ServerProcess direct(dir.path() / "b", {"--rate-limit", "5"});
    ASSERT_TRUE(direct.start()) << direct.output();
    limited = 0;
    for (int i = 0; i < 30; ++i) limited += ping(direct.port(), "203.0.113." + std::to_string(i)) == 420;
    EXPECT_GT(limited, 10);
    const HttpReply plain = Request(direct.adminPort(), "POST", "/admin/signin",
                                    {{"Content-Type", "application/x-www-form-urlencoded"},
                                     {"Origin", "http://127.0.0.1:" + std::to_string(direct.adminPort())},
                                     {"X-Forwarded-Proto", "https"}},
                                    "token=test-admin-token");
    EXPECT_EQ(plain.header("Set-Cookie").find("Secure"), std::string::npos);
}

// The level-set address is the configured public address, or the listening one: never the Host
// a sender writes.
TEST(ServerProxy, TheLevelSetAddressNeverComesFromTheRequest) {
    TempDir dir;
    for (const bool configured : {false, true}) {
        std::vector<std::string> args;
        if (configured) args = {"--public-url", "https://game.example/beltdrop/"};
        ServerProcess server(dir.path() / (configured ? "b" : "a"), args);
        ASSERT_TRUE(server.start()) << server.output();
        ASSERT_EQ(Request(server.adminPort(), "POST", "/admin/api/levelsets",
                          {{"Authorization", "Bearer test-admin-token"}},
                          ReadFile(SourceDir() / "data" / "DefaultLevelData.txt"))
                      .status,
                  200);
        const std::string reply =
            rawGet(server.port(), "/standalone/api/hveax?a=3&b=1&c=1.0",
                   "Host: evil.example:9999\r\neduKey: QUIVERPLANKTON\r\nX-Forwarded-Host: evil.example\r\n");
        const json where = json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false);
        ASSERT_TRUE(where.is_object()) << reply;
        const std::string expected =
            configured ? "https://game.example/beltdrop/standalone/levels/1"
                       : "http://127.0.0.1:" + std::to_string(server.port()) + "/standalone/levels/1";
        EXPECT_EQ(where["e"], expected);
    }
    const ProgramResult bad =
        RunProgram({(BinaryDir() / "beltdrop-server").string(), "--data-dir", (dir.path() / "c").string(),
                    "--listen", "127.0.0.1:0", "--public-url", "ftp://x"},
                   30);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("public-url"), std::string::npos);
    const ProgramResult badProxy =
        RunProgram({(BinaryDir() / "beltdrop-server").string(), "--data-dir", (dir.path() / "c").string(),
                    "--listen", "127.0.0.1:0", "--trusted-proxy", "10.0.0.0/33"},
                   30);
    EXPECT_EQ(badProxy.exitCode, 1);
    EXPECT_NE(badProxy.err.find("trusted-proxy"), std::string::npos);
}

}  // namespace
