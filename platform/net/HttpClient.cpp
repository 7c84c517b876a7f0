#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

#include "platform/core/Log.h"
#include "platform/net/UriEscape.h"

#ifndef BELTDROP_VERSION
#define BELTDROP_VERSION "0"
#endif

namespace bd {

// libcurl's callbacks, run inside curl_multi_perform; they only fill the request's buffers.
struct HttpTransfer {
    static_assert(HttpRequest::kErrorBufferSize == CURL_ERROR_SIZE);

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto& request = *static_cast<HttpRequest*>(user);
        const std::size_t length = size * count;
        std::string_view line(data, length);
        // Header names cannot hold "/", so this is a status line: a new response begins (after
        // a redirect or an interim 1xx reply) and only the last one counts.
        if (line.starts_with("HTTP/")) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
            request.receivingStatus_.assign(line);
            request.receivingBody_.clear();
        }
        return length;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto& request = *static_cast<HttpRequest*>(user);
        const std::size_t length = size * count;
        // The cap has to hold here: a reply of unknown length (chunked, or ended by closing the
        // connection) passes libcurl's own size limit.
        if (length > request.maxReplyBytes_ - request.receivingBody_.size()) {
            request.tooLarge_ = true;
            return 0;  // anything but `length` aborts the transfer
        }
        request.receivingBody_.append(data, length);
        return length;
    }
};

namespace {

bool curlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool isTokenChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isValidHeaderName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

bool isValidHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// An escaped URL has no raw spaces or control bytes; one that does was built from unescaped data.
bool isValidUrl(std::string_view url) {
    return !url.empty() && std::none_of(url.begin(), url.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

std::string formBody(const HttpForm& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body.push_back('&');
        body += escapeFormComponent(name);
        body.push_back('=');
        body += escapeFormComponent(value);
    }
    return body;
}

}  // namespace

HttpClient::HttpClient() : HttpClient(HttpSettings{}) {}

HttpClient::HttpClient(const HttpSettings& settings) : settings_(settings) {
    if (settings_.userAgent.empty()) settings_.userAgent = "beltdrop/" BELTDROP_VERSION;
    active_.reserve(16);
    if (curlReady()) multi_ = curl_multi_init();
    if (!multi_) Log::error("HttpClient: libcurl could not be set up; every request will fail");
}

HttpClient::~HttpClient() {
    cancelAll();
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

std::shared_ptr<HttpRequest> HttpClient::get(std::string_view url, const HttpHeaders& headers) {
    return start(url, headers, nullptr);
}

std::shared_ptr<HttpRequest> HttpClient::postForm(std::string_view url, const HttpForm& fields,
                                                  const HttpHeaders& headers) {
    return start(url, headers, &fields);
}

std::shared_ptr<HttpRequest> HttpClient::start(std::string_view url, const HttpHeaders& headers,
                                               const HttpForm* form) {
    auto request = std::make_shared<HttpRequest>(HttpRequest::Key{}, std::string(url));
    HttpRequest& r = *request;
    auto failNow = [&r](std::string why) {
        r.error_ = std::move(why);
        r.done_ = true;
    };
    if (!multi_) {
        failNow("HTTP client unavailable");
        return request;
    }
    if (!isValidUrl(url)) {
        Log::warning("HttpClient: refused a URL with spaces or control characters");
        failNow("URL holds spaces or control characters");
        return request;
    }

    curl_slist* list = nullptr;
    bool listOk = true;
    auto appendHeader = [&](const std::string& line) {
        if (!listOk) return;
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown)
            list = grown;
        else
            listOk = false;
    };
    for (const auto& [name, value] : headers) {
        if (!isValidHeaderName(name) || !isValidHeaderValue(value)) {
            // The value may be a secret: name the header only.
            Log::warning("HttpClient: left out a malformed request header" +
                         (isValidHeaderName(name) ? " \"" + name + "\"" : std::string()));
            continue;
        }
        // "Name;" is libcurl's way of sending a header with an empty value.
        appendHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    if (form) appendHeader("Expect:");  // no 100-continue round trip for small forms
    r.headerList_ = list;

    CURL* easy = curl_easy_init();
    if (!easy || !listOk) {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(r.headerList_);
        r.headerList_ = nullptr;
        failNow("could not set up the transfer");
        return request;
    }
    r.easy_ = easy;
    r.maxReplyBytes_ = settings_.maxReplyBytes;

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, r.url_.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(&r));
    set(CURLOPT_ERRORBUFFER, r.errorBuffer_);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, static_cast<long>(settings_.maxRedirects));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.transferTimeout.count()));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) set(CURLOPT_CAINFO, settings_.caFile.c_str());
    if (!settings_.useEnvironmentProxy) set(CURLOPT_PROXY, "");
    // Loopback never goes through a proxy, whatever the environment says.
    set(CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.maxReplyBytes));
    set(CURLOPT_USERAGENT, settings_.userAgent.c_str());
    set(CURLOPT_HTTPHEADER, r.headerList_);
    set(CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&r));
    set(CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&r));
    if (form) {
        r.postBody_ = formBody(*form);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.postBody_.size()));
        set(CURLOPT_POSTFIELDS, r.postBody_.c_str());
    }
    if (rc != CURLE_OK || curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) {
        curl_easy_cleanup(easy);
        curl_slist_free_all(r.headerList_);
        r.easy_ = nullptr;
        r.headerList_ = nullptr;
        failNow(std::string("could not set up the transfer: ") + curl_easy_strerror(rc));
        return request;
    }
    r.client_ = this;
    active_.push_back(&r);
    return request;
}

void HttpClient::poll() {
    if (active_.empty()) return;
    auto* multi = static_cast<CURLM*>(multi_);
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) Log::warning(std::string("HttpClient: ") + curl_multi_strerror(mc));
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        char* user = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &user);
        const CURLcode result = msg->data.result;  // msg dies with the handle's removal
        if (user) finish(*reinterpret_cast<HttpRequest*>(user), static_cast<int>(result));
    }
}

void HttpClient::cancelAll() {
    while (!active_.empty()) cancel(*active_.back(), "cancelled");
}

void HttpClient::finish(HttpRequest& request, int curlResult) {
    const auto result = static_cast<CURLcode>(curlResult);
    if (result == CURLE_OK && !request.receivingStatus_.empty()) {
        long code = 0;
        curl_easy_getinfo(static_cast<CURL*>(request.easy_), CURLINFO_RESPONSE_CODE, &code);
        request.statusCode_ = static_cast<int>(code);
        request.statusLine_ = std::move(request.receivingStatus_);
        request.body_ = std::move(request.receivingBody_);
        request.hasResponse_ = true;
    } else if (request.tooLarge_ || result == CURLE_FILESIZE_EXCEEDED) {
        request.error_ = "reply larger than " + std::to_string(settings_.maxReplyBytes) + " bytes";
    } else if (result == CURLE_OK) {
        request.error_ = "no HTTP response";
    } else {
        request.error_ =
            request.errorBuffer_[0] ? std::string(request.errorBuffer_) : curl_easy_strerror(result);
    }
    detach(request);
    request.done_ = true;
}

void HttpClient::cancel(HttpRequest& request, std::string_view why) {
    detach(request);
    request.error_ = why;
    request.done_ = true;
}

void HttpClient::detach(HttpRequest& request) {
    auto* easy = static_cast<CURL*>(request.easy_);
    if (easy) {
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), easy);
        curl_easy_cleanup(easy);
    }
    curl_slist_free_all(request.headerList_);
    request.easy_ = nullptr;
    request.headerList_ = nullptr;
    request.client_ = nullptr;
    std::string().swap(request.receivingStatus_);
    std::string().swap(request.receivingBody_);
    auto it = std::find(active_.begin(), active_.end(), &request);
    if (it != active_.end()) {
        *it = active_.back();
        active_.pop_back();
    }
}

}  // namespace bd
