/*
 * Runs HTTP requests over one libcurl multi handle without blocking the caller. start() builds a
 * request with its own easy handle and either launches it or queues it behind the concurrency cap.
 * Replies arrive in the callbacks only while poll() drives the multi handle. poll() then settles
 * each ended transfer through finish(), which either restarts it for a redirect or stores the
 * outcome and calls detach(). Both queues hold plain pointers, so a request has to leave them
 * through detach() when it settles.
 */
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRules.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/core/Log.h"
#include "platform/net/UriEscape.h"

#ifndef BELTDROP_VERSION
// Used when the build defines no version, so the default user agent then reads "beltdrop/0".
#define BELTDROP_VERSION "0"
#endif

namespace bd {

// libcurl's callbacks, run inside curl_multi_perform; they only fill the request's buffers.
struct HttpTransfer {
    // libcurl may write up to CURL_ERROR_SIZE bytes into the request's errorBuffer_, so a size
    // mismatch must stop the build.
    static_assert(HttpRequest::kErrorBufferSize == CURL_ERROR_SIZE);

    // Called once per header line; `data` has no terminating NUL, hence the string_view with an
    // explicit length. "HTTP/1.1 200 OK\r\n" is kept as "HTTP/1.1 200 OK", and ordinary header
    // lines are accepted but not stored.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto& request = *static_cast<HttpRequest*>(user);
        const std::size_t length = size * count;
        std::string_view line(data, length);
        // Header names cannot hold "/", so this is a status line: a new response begins (after
        // a redirect or an interim 1xx reply) and only the last one counts.
        if (line.starts_with("HTTP/")) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
            request.receivingStatus_.assign(line);
            // Drops whatever body an earlier response left, so the body kept belongs to the last
            // status line.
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
            // The abort reaches finish() as a plain write error; this flag is what lets it report
            // TooLarge instead.
            request.tooLarge_ = true;
            return 0;  // anything but `length` aborts the transfer
        }
        request.receivingBody_.append(data, length);
        return length;
    }
};

namespace {

// Allocates the client's requests (with their shared counts) from its bank. The bank lives as
// long as any request's block does: the allocator kept with each block holds it.
template <typename T>
struct BankAllocator {
    using value_type = T;
    std::shared_ptr<HttpRequestBank> bank;
    explicit BankAllocator(std::shared_ptr<HttpRequestBank> b) : bank(std::move(b)) {}
    // allocate_shared rebinds the allocator to its internal block type, which holds the count and
    // the request together; this conversion carries the same bank over.
    template <typename U>
    BankAllocator(const BankAllocator<U>& other) : bank(other.bank) {}
    T* allocate(std::size_t n) { return static_cast<T*>(bank->takeBlock(n * sizeof(T))); }
    // The byte count is computed as in allocate(), so the bank gets a block back with the size it
    // was taken with.
    void deallocate(T* p, std::size_t n) noexcept { bank->giveBlock(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const BankAllocator<U>& other) const {
        return bank == other.bank;
    }
};

// Global set-up runs once per process, at the first call, and all clients share the result. A
// failure is remembered too and not tried again.
bool curlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// The origin of a URL (scheme, host, port with the scheme's default filled in), lower-cased;
// empty when the URL cannot be parsed.
std::string originOf(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return {};
    std::string out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        // These start as null so that the frees below also work when a query fails halfway:
        // curl_free ignores null.
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            out = std::string(scheme) + "://" + host + ":" + port;
            std::transform(out.begin(), out.end(), out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

// Other 3xx codes, such as 300 and 304, are not followed and come back as ordinary responses.
bool isRedirect(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Sorts libcurl's result codes into the client's failure kinds. A write error, which is how
// onBody's abort shows up, would land in Other, so finish() checks the size cap before calling
// this.
HttpFailure failureOf(CURLcode result) {
    switch (result) {
        case CURLE_COULDNT_CONNECT:
            return HttpFailure::Refused;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpFailure::NameResolution;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return HttpFailure::Tls;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpFailure::TooLarge;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpFailure::BadUrl;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return HttpFailure::ConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS:
            return HttpFailure::TooManyRedirects;
        default:
            return HttpFailure::Other;
    }
}

}  // namespace

HttpClient::HttpClient() : HttpClient(HttpSettings{}) {}

HttpClient::HttpClient(const HttpSettings& settings) : settings_(settings) {
    if (settings_.userAgent.empty()) settings_.userAgent = "beltdrop/" BELTDROP_VERSION;
    running_.reserve(16);
}

// Sets libcurl up at the first request instead of at construction. The attempt is marked before it
// is made, so a failure is logged once and later calls just return false.
bool HttpClient::ready() {
    if (setUpTried_) return multi_ != nullptr;
    setUpTried_ = true;
    if (curlReady()) multi_ = curl_multi_init();
    if (!multi_) Log::error("HttpClient: libcurl could not be set up; every request will fail");
    return multi_ != nullptr;
}

HttpClient::~HttpClient() {
    // Has to come before the multi handle's cleanup: libcurl wants the easy handles taken out
    // first, and detach() still uses multi_ for that.
    cancelAll();
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Returns a request in every case; when set-up is refused, the failure is recorded on the request
// itself. The header list is built before the transfer because setUpTransfer() installs it and
// frees it if it fails.
std::shared_ptr<HttpRequest> HttpClient::start(std::string_view url, const HttpHeaders& headers,
                                               const HttpForm* form) {
    if (!bank_) bank_ = std::make_shared<HttpRequestBank>();
    auto request =
        std::allocate_shared<HttpRequest>(BankAllocator<HttpRequest>(bank_), HttpRequest::Key{}, url, bank_);
    HttpRequest& r = *request;
    if (!ready()) {
        failEarly(r, HttpFailure::Other, "HTTP client unavailable");
        return request;
    }
    if (refuseMalformed(r, url, headers) || !addHeaderList(r, headers, form != nullptr) ||
        !setUpTransfer(r, form))
        return request;
    // Set only once set-up has succeeded, so a request that failed early is not tied to the
    // client.
    r.client_ = this;
    // A configured cap of 0 counts as 1; otherwise requests would wait forever.
    if (running_.size() < std::max<std::size_t>(settings_.maxConcurrent, 1)) {
        launch(r);
    } else {
        waiting_.push_back(&r);
    }
    return request;
}

bool HttpClient::addHeaderList(HttpRequest& r, const HttpHeaders& headers, bool form) {
    curl_slist* list = nullptr;
    bool listOk = true;
    auto appendHeader = [&](const std::string& line) {
        if (!listOk) return;
        // On failure curl_slist_append returns null and leaves the old list intact, so `list` is
        // overwritten only on success and can still be freed below.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown)
            list = grown;
        else
            listOk = false;
    };
    for (const auto& [name, value] : headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        headerLine_.assign(name);
        headerLine_ += value.empty() ? ";" : ": ";
        headerLine_ += value;
        appendHeader(headerLine_);
    }
    if (form) appendHeader("Expect:");  // no 100-continue round trip for small forms
    if (!listOk) {
        curl_slist_free_all(list);
        failEarly(r, HttpFailure::Other, "could not set up the transfer");
        return false;
    }
    r.headerList_ = list;
    return true;
}

// Takes over r.headerList_ from addHeaderList(): each failure path frees it and nulls the
// pointers, so nothing is released twice.
bool HttpClient::setUpTransfer(HttpRequest& r, const HttpForm* form) {
    CURL* easy = curl_easy_init();
    if (!easy) {
        curl_slist_free_all(r.headerList_);
        r.headerList_ = nullptr;
        failEarly(r, HttpFailure::Other, "could not set up the transfer");
        return false;
    }
    r.easy_ = easy;
    r.maxReplyBytes_ = settings_.maxReplyBytes;
    // The returned text is a constant string of libcurl's, so it is still valid after the handle
    // is cleaned up.
    if (const char* refused = setTransferOptions(r, form)) {
        curl_easy_cleanup(easy);
        curl_slist_free_all(r.headerList_);
        r.easy_ = nullptr;
        r.headerList_ = nullptr;
        failEarly(r, HttpFailure::Other, std::string("could not set up the transfer: ") + refused);
        return false;
    }
    return true;
}

const char* HttpClient::setTransferOptions(HttpRequest& r, const HttpForm* form) {
    auto* easy = static_cast<CURL*>(r.easy_);
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        // After the first failure the remaining options are skipped, so `rc` keeps the original
        // cause.
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
    };
    r.currentUrl_ = r.url_;
    r.post_ = form != nullptr;
    set(CURLOPT_URL, r.currentUrl_.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(&r));
    set(CURLOPT_ERRORBUFFER, r.errorBuffer_);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, not by libcurl, which would send our headers to any host.
    set(CURLOPT_FOLLOWLOCATION, 0L);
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
        // libcurl does not copy the data given to CURLOPT_POSTFIELDS, so the body must live in the
        // request, unchanged, until the transfer ends.
        r.postBody_ = http::formBody(*form);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.postBody_.size()));
        set(CURLOPT_POSTFIELDS, r.postBody_.c_str());
    }
    return rc == CURLE_OK ? nullptr : curl_easy_strerror(rc);
}

// Puts a set-up transfer into the multi handle; a failure ends the request with no response.
bool HttpClient::launch(HttpRequest& r) {
    // On failure the request never enters running_, so it takes no slot and startWaiting() goes on
    // to the next one.
    if (curl_multi_add_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(r.easy_)) != CURLM_OK) {
        detach(r);
        r.failure_ = HttpFailure::Other;
        r.error_ = "could not start the transfer";
        r.done_ = true;
        return false;
    }
    r.inMulti_ = true;
    running_.push_back(&r);
    return true;
}

// Launches in the order of start(). With a cap of 4, three running and five waiting, one is
// launched and four stay queued.
void HttpClient::startWaiting() {
    const std::size_t cap = std::max<std::size_t>(settings_.maxConcurrent, 1);
    while (running_.size() < cap && !waiting_.empty()) {
        HttpRequest* next = waiting_.front();
        waiting_.pop_front();
        launch(*next);
    }
}

void HttpClient::poll() {
    // Fills slots freed since the last poll, so those transfers take part in this round.
    startWaiting();
    if (running_.empty()) return;
    auto* multi = static_cast<CURLM*>(multi_);
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi, &running);
    // An error here is only logged; messages of transfers that already ended are still read below.
    if (mc != CURLM_OK) Log::warning(std::string("HttpClient: ") + curl_multi_strerror(mc));
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        char* user = nullptr;
        // Gives back the request pointer stored with CURLOPT_PRIVATE, which links a libcurl
        // message to its request.
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &user);
        const CURLcode result = msg->data.result;  // msg dies with the handle's removal
        if (user) finish(*reinterpret_cast<HttpRequest*>(user), static_cast<int>(result));
    }
    // Slots freed by finish() are refilled at once, though these transfers first move at the next
    // poll().
    startWaiting();
}

// A same-origin redirect of a GET goes on in the same transfer: the handle is pointed at the new
// address and started again. Returns false when the response stands as it is.
bool HttpClient::followRedirect(HttpRequest& request) {
    auto* easy = static_cast<CURL*>(request.easy_);
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // A redirected POST is never repeated; the caller gets the redirect response itself.
    if (request.post_ || !isRedirect(code)) return false;
    char* location = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) return false;
    // The location string belongs to the easy handle, so it is copied before the handle is
    // changed.
    const std::string target(location);
    const std::string origin = originOf(request.currentUrl_);
    // A redirect to another origin is left to the caller as a normal response, since the handle
    // would send the same headers there.
    if (origin.empty() || originOf(target) != origin || !http::isValidUrl(target)) return false;
    // With maxRedirects at 3, three redirects are followed and the fourth fails the request.
    // Returning true tells finish() that the request is already dealt with.
    if (request.redirects_ >= settings_.maxRedirects) {
        detach(request);
        request.failure_ = HttpFailure::TooManyRedirects;
        request.error_ = "more than " + std::to_string(settings_.maxRedirects) + " redirects";
        request.done_ = true;
        return true;
    }
    ++request.redirects_;
    auto* multi = static_cast<CURLM*>(multi_);
    // An ended handle starts again only when it is removed and added anew. The request stays in
    // running_ meanwhile and so keeps its slot.
    curl_multi_remove_handle(multi, easy);
    request.currentUrl_ = target;
    request.receivingStatus_.clear();
    request.receivingBody_.clear();
    if (curl_easy_setopt(easy, CURLOPT_URL, request.currentUrl_.c_str()) != CURLE_OK ||
        curl_multi_add_handle(multi, easy) != CURLM_OK) {
        // The handle was already removed above and did not get back in, so detach() must not
        // remove it again.
        request.inMulti_ = false;
        detach(request);
        request.failure_ = HttpFailure::Other;
        request.error_ = "could not follow a redirect";
        request.done_ = true;
    }
    return true;
}

void HttpClient::finish(HttpRequest& request, int curlResult) {
    const auto result = static_cast<CURLcode>(curlResult);
    // A followed redirect leaves the request unfinished, or already failed by followRedirect(); in
    // both cases nothing is left to do here.
    if (result == CURLE_OK && !request.receivingStatus_.empty() && followRedirect(request)) return;
    if (result == CURLE_OK && !request.receivingStatus_.empty()) {
        long code = 0;
        curl_easy_getinfo(static_cast<CURL*>(request.easy_), CURLINFO_RESPONSE_CODE, &code);
        request.statusCode_ = static_cast<int>(code);
        request.statusLine_ = std::move(request.receivingStatus_);
        request.body_ = std::move(request.receivingBody_);
        request.hasResponse_ = true;
    } else if (request.tooLarge_ || result == CURLE_FILESIZE_EXCEEDED) {
        request.failure_ = HttpFailure::TooLarge;
        request.error_ = "reply larger than " + std::to_string(settings_.maxReplyBytes) + " bytes";
    } else if (result == CURLE_OK) {
        request.failure_ = HttpFailure::ConnectionLost;
        request.error_ = "no HTTP response";
    } else {
        request.failure_ = failureOf(result);
        // The error buffer usually has more detail than the code's text, but libcurl may leave it
        // empty.
        request.error_.assign(request.errorBuffer_[0] ? request.errorBuffer_ : curl_easy_strerror(result));
    }
    // Comes after the status code and error text are read, as it destroys the handle; done_ is set
    // last, when the result is complete.
    detach(request);
    request.done_ = true;
}

// Releases all that the transfer held and cuts the request's link to the client, leaving its
// results alone. Pointers are nulled, so a second call frees nothing twice.
void HttpClient::detach(HttpRequest& request) {
    auto* easy = static_cast<CURL*>(request.easy_);
    if (easy) {
        if (request.inMulti_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), easy);
        curl_easy_cleanup(easy);
    }
    request.inMulti_ = false;
    // Freed only after the easy handle, because libcurl uses the list in place without copying it.
    curl_slist_free_all(request.headerList_);
    request.easy_ = nullptr;
    request.headerList_ = nullptr;
    request.client_ = nullptr;
    // Swapping with an empty string gives the memory back, which clear() would keep for as long as
    // the caller holds the request.
    std::string().swap(request.receivingStatus_);
    std::string().swap(request.receivingBody_);
    forget(request);
}

}  // namespace bd
