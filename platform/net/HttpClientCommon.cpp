// The parts of HttpClient that are the same in every implementation (HttpClient.cpp on libcurl,
// FetchHttpClient.cpp on the browser's fetch): the two ways to start a request, and the lists of
// running and waiting requests.
#include <algorithm>

#include "platform/net/HttpClient.h"

namespace bd {

std::shared_ptr<HttpRequest> HttpClient::get(std::string_view url, const HttpHeaders& headers) {
    return start(url, headers, nullptr);
}

std::shared_ptr<HttpRequest> HttpClient::postForm(std::string_view url, const HttpForm& fields,
                                                  const HttpHeaders& headers) {
    return start(url, headers, &fields);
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
