// One HTTP transfer started by HttpClient, shared between the client (while it runs) and the code
// that asked for it. Everything it reports is settled once done() is true: the final response's
// status line and body, or no response at all when the transfer failed. Releasing the last
// reference while the transfer still runs cancels it.
//
//     auto req = services().http->get(url, {{"eduKey", key}});
//     co_await waitFor(req);
//     if (req->hasResponse()) use(req->statusLine(), req->body());
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/routine/Routine.h"

struct curl_slist;

namespace bd {

class HttpClient;
struct HttpTransfer;

// Why a transfer ended without a response, in broad terms that any HTTP implementation can give.
enum class HttpFailure {
    None,              // a response arrived (or the request still runs)
    Refused,           // the connection was refused or the host could not be reached
    TimedOut,          // the connection or the transfer took longer than allowed
    NameResolution,    // the host name could not be resolved
    Tls,               // the TLS handshake or the certificate check failed
    TooLarge,          // the reply was larger than the cap
    BadUrl,            // not an http or https URL, or a malformed one
    BadHeader,         // a request header could not be sent as given
    ConnectionLost,    // the connection closed before a complete response arrived
    TooManyRedirects,  // more same-origin redirects than allowed
    Cancelled,         // the request was cancelled
    Other,             // anything else
};
// A short text for the log: "connection refused", "timed out", ...
std::string_view describe(HttpFailure failure);

// Kept room of a client's finished requests: their memory blocks and their texts' buffers,
// handed to the client's next requests, so that a client that sends the same kind of request
// again and again allocates for it only the first times. Shared by the client and its requests
// (a request may outlive its client).
struct HttpRequestBank {
    static constexpr std::size_t kKept = 8;  // requests' blocks kept; three texts each
    HttpRequestBank();
    ~HttpRequestBank();
    HttpRequestBank(const HttpRequestBank&) = delete;
    HttpRequestBank& operator=(const HttpRequestBank&) = delete;

    void* takeBlock(std::size_t size);
    void giveBlock(void* block, std::size_t size) noexcept;
    std::string takeText();
    void giveText(std::string&& text) noexcept;

    std::size_t blockSize = 0;  // the size of the kept blocks (the first one asked for)
    std::vector<void*> blocks;
    std::vector<std::string> texts;
};

class HttpRequest {
  public:
    // True once the transfer has ended: with a response, failed, or cancelled.
    bool done() const { return done_; }
    // True when an HTTP response arrived in full (any status). False while running, and when the
    // transfer failed: refused connection, unknown host, time-out, reply too large, cancelled.
    bool hasResponse() const { return hasResponse_; }
    // The final response's status line exactly as the server sent it, without CR LF, e.g.
    // "HTTP/1.1 200 OK"; empty without a response.
    const std::string& statusLine() const { return statusLine_; }
    // The numeric status of the final response; 0 without a response.
    int statusCode() const { return statusCode_; }
    // The final response's body text; empty without a response.
    const std::string& body() const { return body_; }
    // Why there is no response, for the log; empty when a response arrived. Never holds a
    // request header's value.
    const std::string& error() const { return error_; }
    // The kind of failure; None when a response arrived or the request still runs.
    HttpFailure failure() const { return failure_; }
    const std::string& url() const { return url_; }

    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Only HttpClient makes requests; the key keeps the constructor usable by make_shared.
    class Key {
        friend class HttpClient;
        Key() = default;
    };
    HttpRequest(Key, std::string url);
    // A request whose texts take their room from `bank`, and give it back when it goes.
    HttpRequest(Key, std::string_view url, std::shared_ptr<HttpRequestBank> bank);

  private:
    friend class HttpClient;
    friend struct HttpTransfer;

    static constexpr std::size_t kErrorBufferSize = 256;  // CURL_ERROR_SIZE

    std::string url_;
    std::string currentUrl_;  // where the transfer goes now (after same-origin redirects)
    std::string postBody_;
    std::string headerLines_;  // the browser client's "name\nvalue\n" headers, kept while it waits
    // Filled while the transfer runs; published into the fields above when it ends.
    std::string receivingStatus_;
    std::string receivingBody_;
    std::string statusLine_;
    std::string body_;
    std::string error_;
    int statusCode_ = 0;
    int redirects_ = 0;
    HttpFailure failure_ = HttpFailure::None;
    bool done_ = false;
    bool post_ = false;
    bool inMulti_ = false;  // the easy handle is in the client's multi handle
    bool hasResponse_ = false;
    bool tooLarge_ = false;
    std::size_t maxReplyBytes_ = 0;
    HttpClient* client_ = nullptr;  // set while the transfer runs or waits in the client
    void* easy_ = nullptr;          // the transfer's CURL easy handle
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[kErrorBufferSize] = {};
    std::shared_ptr<HttpRequestBank> bank_;
};

// An awaitable for timed routines that resumes in the first frame in which the request is done.
inline WaitUntil waitFor(std::shared_ptr<HttpRequest> request) {
    return WaitUntil{[r = std::move(request)] { return r->done(); }};
}

}  // namespace bd
