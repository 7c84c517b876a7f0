#include "platform/net/HttpRequest.h"

#include "platform/net/HttpClient.h"

namespace bd {

std::string_view describe(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::None:
            return "no failure";
        case HttpFailure::Refused:
            return "connection refused or host unreachable";
        case HttpFailure::TimedOut:
            return "timed out";
        case HttpFailure::NameResolution:
            return "host name not resolved";
        case HttpFailure::Tls:
            return "TLS or certificate failure";
        case HttpFailure::TooLarge:
            return "reply too large";
        case HttpFailure::BadUrl:
            return "URL not usable (not http or https, or malformed)";
        case HttpFailure::BadHeader:
            return "a request header cannot be sent";
        case HttpFailure::ConnectionLost:
            return "connection closed before a complete reply";
        case HttpFailure::TooManyRedirects:
            return "too many redirects";
        case HttpFailure::Cancelled:
            return "cancelled";
        case HttpFailure::Other:
            return "transfer failed";
    }
    return "transfer failed";
}

HttpRequest::HttpRequest(Key, std::string url) : url_(std::move(url)) {}

HttpRequest::~HttpRequest() {
    // Nobody can read the result any more: take the transfer out of the client.
    if (client_) client_->detach(*this);
}

}  // namespace bd
