// The game's HTTP client. The engine owns one and gives it to its scene (services().http); it drives every
// transfer a little in poll(), once per frame, and never blocks the frame. get() and postForm()
// start a transfer and hand back its HttpRequest at once. This build runs on libcurl's multi
// interface; another platform may implement the same class on its own HTTP facility, and then
// keeps every rule below.
//
// The contract, for every implementation:
//  - Only http and https URLs are fetched; TLS certificates are verified.
//  - A request header whose name is not an HTTP token, or whose value holds a control character
//    other than tab (CR, LF, NUL, ...), refuses the whole request: it ends at once with no response and the
//    failure BadHeader, and nothing is sent. A request never leaves without a header it was given.
//  - A URL holding spaces or control characters (not escaped) is refused the same way (BadUrl).
//  - At most HttpSettings::maxConcurrent transfers run at once; further requests wait in the order
//    they were made and start as running ones end. A waiting request counts as not done.
//  - A redirect (301, 302, 303, 307, 308 with a Location) of a GET is followed only when it stays
//    on the same origin (scheme, host and port), at most maxRedirects times, with the same
//    headers; more hops than that end with the failure TooManyRedirects. A redirect to another
//    origin, and any redirect of a POST, is not followed: it is handed back as the response (its
//    3xx status line and body), so request headers never travel to a host the caller did not name.
//  - A transfer that does not end with a complete HTTP response has no response; failure() says
//    why in broad terms and error() in detail (never a header value).
//  - The reply body is capped at maxReplyBytes; a larger one is no response (TooLarge).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/HttpRequest.h"

namespace bd {

// Request headers by name; see the contract above for what a name and a value may hold.
using HttpHeaders = std::map<std::string, std::string>;
// Form fields in the order they are sent; a name may repeat.
using HttpForm = std::vector<std::pair<std::string, std::string>>;

struct HttpSettings {
    // Time allowed to establish the connection (TCP and TLS).
    std::chrono::milliseconds connectTimeout{10'000};
    // Time allowed for the whole transfer, connection included (counted from its start, not
    // from the request being made while it waits for a free slot).
    std::chrono::milliseconds transferTimeout{30'000};
    // Largest reply body accepted; a larger one aborts the transfer (no response).
    std::size_t maxReplyBytes = 1024 * 1024;
    // Same-origin redirects followed before the transfer counts as failed.
    int maxRedirects = 5;
    // Transfers running at once; the rest wait their turn. At least 1.
    std::size_t maxConcurrent = 4;
    // PEM file of trusted certificates; empty means the system's store.
    std::string caFile;
    // False ignores proxy settings from the environment (loopback test servers).
    bool useEnvironmentProxy = true;
    // Sent as User-Agent unless the request's headers name one; empty means "beltdrop/<version>".
    std::string userAgent;
};

class HttpClient {
  public:
    HttpClient();
    explicit HttpClient(const HttpSettings& settings);
    // Cancels whatever still runs or waits: those requests end with no response.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a GET of the URL as given (already escaped). The request may already be done when
    // it cannot be started at all.
    std::shared_ptr<HttpRequest> get(std::string_view url, const HttpHeaders& headers = {});
    // Starts a POST of the fields as an application/x-www-form-urlencoded body.
    std::shared_ptr<HttpRequest> postForm(std::string_view url, const HttpForm& fields,
                                          const HttpHeaders& headers = {});

    // Moves every transfer on as far as it can without waiting, settles those that ended and
    // starts waiting ones in the freed slots. Called once per frame by the engine; returns at once.
    void poll();
    // Ends every running and waiting transfer now, with no response.
    void cancelAll();

    // Requests not done yet: running ones and those waiting for a slot.
    std::size_t activeCount() const { return running_.size() + waiting_.size(); }
    // Transfers running now (never more than settings().maxConcurrent).
    std::size_t runningCount() const { return running_.size(); }
    const HttpSettings& settings() const { return settings_; }

  private:
    friend class HttpRequest;
    std::shared_ptr<HttpRequest> start(std::string_view url, const HttpHeaders& headers,
                                       const HttpForm* form);
    // Ends a request that never started, with no response: `failure`, and `why` as its error.
    static void failEarly(HttpRequest& request, HttpFailure failure, std::string why);
    // Ends (true) a request that cannot be sent as given: a URL with spaces or control characters
    // or not http(s), a header with a bad name or value (logged by name only: it may be a secret).
    static bool refuseMalformed(HttpRequest& request, std::string_view url, const HttpHeaders& headers);
    // The libcurl client's steps of start: the header list and the transfer's handle (each false,
    // the request ended, when it cannot be made), and the handle's options (null, or libcurl's
    // reason for refusing one).
    bool addHeaderList(HttpRequest& request, const HttpHeaders& headers, bool form);
    bool setUpTransfer(HttpRequest& request, const HttpForm* form);
    const char* setTransferOptions(HttpRequest& request, const HttpForm* form);
    // Sets libcurl up (its TLS library included) on the first request rather than at start-up,
    // where nothing needs it yet; false when that failed (then every request fails).
    bool ready();
    bool launch(HttpRequest& request);
    void startWaiting();
    bool followRedirect(HttpRequest& request);
    void finish(HttpRequest& request, int curlResult);
    // Ends a request that has not ended, with no response and the failure Cancelled.
    void cancel(HttpRequest& request, std::string_view why);
    // Lets go of the transfer's own resources (each implementation's), then forgets the request.
    void detach(HttpRequest& request);
    // Takes the request out of the running and waiting lists, keeping the order of the rest.
    void forget(HttpRequest& request);

    HttpSettings settings_;
    void* multi_ = nullptr;  // the CURLM handle, made by ready()
    bool setUpTried_ = false;
    std::vector<HttpRequest*> running_;
    std::deque<HttpRequest*> waiting_;
    std::shared_ptr<HttpRequestBank> bank_;  // kept room of finished requests (made at the first)
    std::string headerLine_;                 // kept room for one header line while it is added
};

}  // namespace bd
