// The game's HTTP client on libcurl's multi interface. The engine owns one and installs it as
// services().http; it drives every transfer a little in poll(), once per frame, and never blocks
// the frame. get() and postForm() start a transfer and hand back its HttpRequest at once.
// Transfers verify TLS, speak only http and https (redirects included), time out, and treat a
// reply larger than the cap as no response.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/HttpRequest.h"

namespace bd {

// Request headers by name. Names must be HTTP tokens and values must not hold CR, LF or NUL;
// a header that breaks this is left out with a warning.
using HttpHeaders = std::map<std::string, std::string>;
// Form fields in the order they are sent; a name may repeat.
using HttpForm = std::vector<std::pair<std::string, std::string>>;

struct HttpSettings {
    // Time allowed to establish the connection (TCP and TLS).
    std::chrono::milliseconds connectTimeout{10'000};
    // Time allowed for the whole transfer, connection included.
    std::chrono::milliseconds transferTimeout{30'000};
    // Largest reply body accepted; a larger one aborts the transfer (no response).
    std::size_t maxReplyBytes = 1024 * 1024;
    // Redirects followed before the transfer counts as failed.
    int maxRedirects = 5;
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
    // Cancels whatever still runs: those requests end with no response.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a GET of the URL as given (already escaped). The request may already be done when
    // it cannot be started at all.
    std::shared_ptr<HttpRequest> get(std::string_view url, const HttpHeaders& headers = {});
    // Starts a POST of the fields as an application/x-www-form-urlencoded body.
    std::shared_ptr<HttpRequest> postForm(std::string_view url, const HttpForm& fields,
                                          const HttpHeaders& headers = {});

    // Moves every transfer on as far as it can without waiting and settles those that ended.
    // Called once per frame by the engine; returns at once.
    void poll();
    // Ends every running transfer now, with no response.
    void cancelAll();

    // Transfers still running.
    std::size_t activeCount() const { return active_.size(); }
    const HttpSettings& settings() const { return settings_; }

  private:
    friend class HttpRequest;
    std::shared_ptr<HttpRequest> start(std::string_view url, const HttpHeaders& headers,
                                       const HttpForm* form);
    void finish(HttpRequest& request, int curlResult);
    void cancel(HttpRequest& request, std::string_view why);
    void detach(HttpRequest& request);

    HttpSettings settings_;
    void* multi_ = nullptr;  // the CURLM handle
    std::vector<HttpRequest*> active_;
};

}  // namespace bd
