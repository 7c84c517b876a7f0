/*
 * Fetches one path over TLS from a local server and checks that a reply arrives only when the
 * certificate is both trusted and issued for the host in use. The three tests vary one condition
 * at a time: both hold, trust is absent, or the name differs. Trust is passed as a PEM file path
 * in the settings, so that file has to exist for the whole fetch.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "HttpPump.h"
#include "platform/net/HttpClient.h"
#include "support/TestHttpServer.h"

using namespace bd;
using bd::test::TestHttpServer;

namespace {

// The server's certificate in a temporary PEM file, for a client to trust.
class TrustFile {
  public:
    explicit TrustFile(const std::string& pem) {
        std::string pattern = (std::filesystem::temp_directory_path() / "beltdrop-net-ca-XXXXXX").string();
        // mkstemp overwrites the X characters in place, so it needs a writable buffer, and pattern
        // holds the real file name afterwards.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            ADD_FAILURE() << "mkstemp failed";
            return;
        }
        ::close(fd);
        // Set only once the file exists; after a failed mkstemp the path stays empty and the
        // destructor removes nothing.
        path_ = pattern;
        // The temporary stream closes at the end of this statement, so the PEM text is flushed
        // before a client opens the file.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << pem;
    }
    ~TrustFile() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters in a destructor.
        if (!path_.empty()) std::filesystem::remove(path_, ec);
    }
    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// The client is destroyed on return; the shared pointer keeps the finished request readable for
// the caller.
std::shared_ptr<HttpRequest> fetchWith(const HttpSettings& settings, const std::string& url) {
    HttpClient client(settings);
    auto req = client.get(url);
    EXPECT_TRUE(pumpUntilDone(client, *req));
    return req;
}

}  // namespace

TEST(Https, ATrustedCertificateForTheHostWorks) {
    TestHttpServer server(TestHttpServer::Options{true, "127.0.0.1"});
    ASSERT_TRUE(server.running());
    server.reply("/secure", {200, "sealed"});
    TrustFile trust(server.certificatePem());
    HttpSettings settings = loopbackSettings();
    settings.caFile = trust.path();

    auto req = fetchWith(settings, server.url("/secure"));
    EXPECT_TRUE(req->hasResponse()) << req->error();
    EXPECT_EQ(req->statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(req->body(), "sealed");
}

TEST(Https, AnUntrustedCertificateGivesNoResponse) {
    TestHttpServer server(TestHttpServer::Options{true, "127.0.0.1"});
    ASSERT_TRUE(server.running());
    server.reply("/secure", {200, "sealed"});

    auto req = fetchWith(loopbackSettings(), server.url("/secure"));  // the system's trust store
    EXPECT_FALSE(req->hasResponse());
    EXPECT_EQ(req->statusLine(), "");
    EXPECT_EQ(req->body(), "");
    EXPECT_NE(req->error(), "");
    EXPECT_EQ(req->failure(), HttpFailure::Tls);
    EXPECT_EQ(server.requestCount(), 0u);  // the handshake failed before any request
}

TEST(Https, ATrustedCertificateForAnotherHostGivesNoResponse) {
    TestHttpServer server(TestHttpServer::Options{true, "beltdrop.invalid"});
    ASSERT_TRUE(server.running());
    server.reply("/secure", {200, "sealed"});
    // Trusted exactly as in the passing test, which leaves the certificate's name as the only
    // cause of failure.
    TrustFile trust(server.certificatePem());
    HttpSettings settings = loopbackSettings();
    settings.caFile = trust.path();

    auto req = fetchWith(settings, server.url("/secure"));
    EXPECT_FALSE(req->hasResponse());
    EXPECT_NE(req->error(), "");
    EXPECT_EQ(req->failure(), HttpFailure::Tls);
    EXPECT_EQ(server.requestCount(), 0u);
}
