/*
 * Gives failures their log text, ties a request's life to its client, and recycles request memory.
 * A request built with a bank takes three string buffers from it and hands them back in its
 * destructor, after leaving the client. The bank is two stacks, raw blocks and strings, with no
 * locking of its own.
 */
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
    // Reached only by a value outside the enum; with no default case, compilers can warn about an
    // enumerator left out above.
    return "transfer failed";
}

HttpRequest::HttpRequest(Key, std::string url) : url_(std::move(url)) {}

// The bank must not be null. Members initialize in declaration order and bank_ is declared last,
// so the three takeText() calls run before the pointer is moved away.
HttpRequest::HttpRequest(Key, std::string_view url, std::shared_ptr<HttpRequestBank> bank)
    : url_(bank->takeText()),
      currentUrl_(bank->takeText()),
      error_(bank->takeText()),
      bank_(std::move(bank)) {
    url_.assign(url);
}

HttpRequest::~HttpRequest() {
    // Nobody can read the result any more: take the transfer out of the client.
    if (client_) client_->detach(*this);
    // Null for requests made by the other constructor, whose strings are simply freed.
    if (bank_) {
        bank_->giveText(std::move(url_));
        bank_->giveText(std::move(currentUrl_));
        bank_->giveText(std::move(error_));
    }
}

HttpRequestBank::HttpRequestBank() {
    // The reserved capacity doubles as the limit in the give functions, so their push_back never
    // reallocates and cannot throw there.
    blocks.reserve(kKept);
    texts.reserve(3 * kKept);
}

HttpRequestBank::~HttpRequestBank() {
    // Kept blocks are raw storage with no live object, so no destructor runs here.
    for (void* b : blocks) ::operator delete(b);
}

void* HttpRequestBank::takeBlock(std::size_t size) {
    // The first size asked for becomes the one size recycled; other sizes go straight to the heap
    // both ways.
    if (blockSize == 0) blockSize = size;
    if (size == blockSize && !blocks.empty()) {
        void* b = blocks.back();
        blocks.pop_back();
        return b;
    }
    return ::operator new(size);
}

void HttpRequestBank::giveBlock(void* block, std::size_t size) noexcept {
    if (size == blockSize && blocks.size() < blocks.capacity())
        blocks.push_back(block);
    else
        ::operator delete(block);
}

std::string HttpRequestBank::takeText() {
    if (texts.empty()) return {};
    std::string t = std::move(texts.back());
    texts.pop_back();
    t.clear();
    return t;
}

void HttpRequestBank::giveText(std::string&& text) noexcept {
    // When the stack is full the text is not moved from, and the caller's string frees its own
    // buffer.
    if (texts.size() < texts.capacity()) texts.push_back(std::move(text));
}

}  // namespace bd
