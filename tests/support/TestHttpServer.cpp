// The only file of the tests that includes cpp-httplib (it is slow to compile).
#include "support/TestHttpServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace bd::test {

namespace {

const char* kHost = "127.0.0.1";

// The sizes are compared first because std::equal takes only the start of `b` and would read past
// its end if `a` were longer.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char can hold for
               // bytes above 127, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A fresh P-256 key and a self-signed certificate for `host`, valid for a day.
struct SelfSigned {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string pem;

    // Each early return leaves `pem` empty, and that is what ok() tests. The destructor still
    // frees whatever was created, since both free functions accept null.
    explicit SelfSigned(const std::string& host) {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        if (!key || !cert) return;
        // The version field counts from zero, so 2 means X.509 version 3, the one that allows
        // extensions such as the alternative name below.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Starting a minute in the past keeps a small clock difference from making the certificate
        // not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        in_addr probe{};
        const std::string san = (inet_pton(AF_INET, host.c_str(), &probe) == 1 ? "IP:" : "DNS:") + host;
        if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str())) {
            // X509_add_ext stores a copy, so the extension is still ours to free.
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // Signing comes last because the signature covers every field set above.
        if (X509_sign(cert, key, EVP_sha256()) <= 0) return;
        BIO* bio = BIO_new(BIO_s_mem());
        if (bio && PEM_write_bio_X509(bio, cert) == 1) {
            char* data = nullptr;
            // `data` points into the BIO's own memory, so the text must be copied before BIO_free.
            const long n = BIO_get_mem_data(bio, &data);
            pem.assign(data, static_cast<std::size_t>(n));
        }
        BIO_free(bio);
    }
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    bool ok() const { return !pem.empty(); }
};

}  // namespace

struct TestHttpServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;

    // Guards `stopping`, `replies` and `received`, which the test's thread and the server's
    // handler threads share.
    mutable std::mutex mutex;
    std::condition_variable wake;  // ends waits early when the server stops
    bool stopping = false;
    std::map<std::string, ScriptedReply> replies;
    std::vector<ReceivedRequest> received;

    // Sleeps up to `d`; false when the server is stopping.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so a full sleep gives true here. If `stopping`
        // is already set, it returns at once without sleeping.
        return !wake.wait_for(lock, d, [this] { return stopping; });
    }

    // Records the request before any delay, so a test can see it counted while its reply is still
    // waiting. A request without a scripted reply is recorded too.
    void serve(const httplib::Request& req, httplib::Response& res) {
        ReceivedRequest r;
        r.method = req.method;
        r.target = req.target;
        r.path = req.path;
        r.headers.assign(req.headers.begin(), req.headers.end());
        r.params.assign(req.params.begin(), req.params.end());
        r.body = req.body;
        // The reply is copied out under the lock and used after it is released. pause() takes the
        // same mutex, so holding it here would deadlock, and a later reply() for the path cannot
        // change an answer in progress.
        ScriptedReply reply;
        {
            std::lock_guard lock(mutex);
            received.push_back(std::move(r));
            auto it = replies.find(req.path);
            if (it != replies.end())
                reply = it->second;
            else
                reply = ScriptedReply{404, "no route"};
        }
        if (reply.delay.count() > 0 && !pause(reply.delay)) return;
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (reply.chunkSize == 0) {
            res.set_content(reply.body, reply.contentType);
            return;
        }
        // httplib calls this provider after serve() has returned, when `reply` is gone, so the
        // lambda keeps its own copies. `this` stays valid because the destructor joins the server
        // thread before Impl is destroyed.
        res.set_chunked_content_provider(
            reply.contentType, [this, body = reply.body, size = reply.chunkSize,
                                interval = reply.chunkInterval](std::size_t offset, httplib::DataSink& sink) {
                // `offset` is the number of body bytes already sent. A 10-byte body with size 4
                // goes out as 4, 4 and 2 bytes at offsets 0, 4 and 8, and the call at 10 ends it.
                // An empty body ends on the first call.
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                // The first piece goes out without a pause. Returning false breaks off the
                // transfer when the server is stopping.
                if (offset > 0 && interval.count() > 0 && !pause(interval)) return false;
                return sink.write(body.data() + offset, std::min(size, body.size() - offset));
            });
    }
};

TestHttpServer::TestHttpServer() : TestHttpServer(Options{}) {}

// Every failure returns early with `port_` still 0, which is how running() reports it.
TestHttpServer::TestHttpServer(const Options& options) : impl_(std::make_unique<Impl>()), tls_(options.tls) {
    if (options.tls) {
        SelfSigned identity(options.certificateHost);
        if (!identity.ok()) return;
        certificatePem_ = identity.pem;
        // The server takes its own references to the key and certificate.
        impl_->server = std::make_unique<httplib::SSLServer>(identity.cert, identity.key);
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *impl_->server;
    if (!server.is_valid()) return;
    server.set_keep_alive_timeout(1);  // idle connections must not hold up stopping
    // The raw pointer stays good because Impl lives on the heap and never moves while the server
    // runs.
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->serve(req, res);
    };
    // The pattern matches every path, so choosing the reply is left to serve().
    server.Get(".*", handler);
    server.Post(".*", handler);
    const int port = server.bind_to_any_port(kHost);
    if (port <= 0) return;
    // The socket listens from here on, so clients may connect before the thread accepts.
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() only reaches a server whose accept loop has begun: wait for it, or a quick test
    // could stop the server before it runs and then wait for it for ever.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The port is published only once the accept loop runs, so a server that misses the
    // five-second limit counts as not running.
    if (server.is_running()) port_ = port;
}

// The order matters: waiting replies are woken first, then the accept loop is told to stop, then
// the thread is joined. Without the wake-up, a reply with a long delay would hold up the join for
// all of that delay.
TestHttpServer::~TestHttpServer() {
    {
        // Setting the flag under the mutex keeps a handler that has just checked it, but not yet
        // gone to sleep, from missing the notification.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    // `server` is null when the certificate could not be made, and the thread is joinable only if
    // binding succeeded.
    if (impl_->server) impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string TestHttpServer::url(std::string_view pathAndQuery) const {
    return std::string(tls_ ? "https://" : "http://") + kHost + ":" + std::to_string(port_) +
           std::string(pathAndQuery);
}

// Replaces any earlier reply for the path and may be called while the server is running.
void TestHttpServer::reply(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->replies[path] = std::move(reply);
}

// Returns a copy, because handler threads may append to the list as soon as the lock is released.
std::vector<ReceivedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::size_t TestHttpServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received.size();
}

// An absent header and one with an empty value both give an empty string; hasHeader() tells them
// apart.
std::string ReceivedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (equalsIgnoreCase(k, name)) return v;
    return {};
}

bool ReceivedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

// Unlike header names, parameter names are matched with their case.
std::string ReceivedRequest::param(std::string_view name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return {};
}

}  // namespace bd::test
