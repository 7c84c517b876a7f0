// The parts of HttpClient that are the same in every implementation (HttpClient.cpp on libcurl,
// FetchHttpClient.cpp on the browser's fetch): the two ways to start a request, the refusal of
// one that cannot be sent as given, and the lists of running and waiting requests.
#include <algorithm>

#include "platform/core/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRules.h"

namespace bd {

std::shared_ptr<HttpRequest> HttpClient::get(std::string_view url, const HttpHeaders& headers) {
    return start(url, headers, nullptr);
}

std::shared_ptr<HttpRequest> HttpClient::postForm(std::string_view url, const HttpForm& fields,
                                                  const HttpHeaders& headers) {
    return start(url, headers, &fields);
}

void HttpClient::failEarly(HttpRequest& request, HttpFailure failure, std::string why) {
    request.failure_ = failure;
    request.error_ = std::move(why);
    request.done_ = true;
}

bool HttpClient::refuseMalformed(HttpRequest& request, std::string_view url, const HttpHeaders& headers) {
    if (!http::isValidUrl(url)) {
        Log::warning("HttpClient: refused a URL with spaces or control characters");
        failEarly(request, HttpFailure::BadUrl, "URL holds spaces or control characters");
        return true;
    }
    if (!http::isHttpUrl(url)) {
        failEarly(request, HttpFailure::BadUrl, http::kNotHttpError);
        return true;
    }
    for (const auto& [name, value] : headers) {
        if (!http::isValidHeaderName(name) || !http::isValidHeaderValue(value)) {
            // Sending the request without the header would be a different request: refuse it.
            // The value may be a secret: name the header only.
            Log::warning("HttpClient: refused a request with a malformed header" +
                         (http::isValidHeaderName(name) ? " \"" + name + "\"" : std::string()));
            failEarly(request, HttpFailure::BadHeader,
                      "a request header holds control characters or a bad name");
            return true;
        }
    }
    return false;
}

void HttpClient::cancelAll() {
    while (!waiting_.empty()) cancel(*waiting_.back(), "cancelled");
    while (!running_.empty()) cancel(*running_.back(), "cancelled");
}

void HttpClient::cancel(HttpRequest& request, std::string_view why) {
    detach(request);
    request.failure_ = HttpFailure::Cancelled;
    request.error_ = why;
    request.done_ = true;
}

void HttpClient::forget(HttpRequest& request) {
    if (auto it = std::find(running_.begin(), running_.end(), &request); it != running_.end()) {
        running_.erase(it);
        return;
    }
    if (auto w = std::find(waiting_.begin(), waiting_.end(), &request); w != waiting_.end())
        waiting_.erase(w);
}

}  // namespace bd
