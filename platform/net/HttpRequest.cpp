#include "platform/net/HttpRequest.h"

#include "platform/net/HttpClient.h"

namespace bd {

HttpRequest::HttpRequest(Key, std::string url) : url_(std::move(url)) {}

HttpRequest::~HttpRequest() {
    // Nobody can read the result any more: take the transfer out of the client.
    if (client_) client_->detach(*this);
}

}  // namespace bd
