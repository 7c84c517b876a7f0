// The web build's HttpClient: the same contract as the libcurl one, on the browser's fetch (and
// node's, for the tests). The page's JavaScript runs each transfer; poll() asks it, once per frame,
// which ones ended and settles those, so a request is never settled outside poll(), as natively.
//
// What the browser decides and this client cannot: redirects are followed by fetch itself (the
// browser's own limit, 20, stands in for maxRedirects), the connection time-out is part of the
// transfer time-out, the User-Agent is the browser's, TLS trust is the browser's store (caFile
// and the proxy settings do not apply), and a cross-origin request needs the server to allow its
// headers (a CORS preflight). The HTTP version is not visible to a page: the status line is
// rebuilt as "HTTP/1.1 <code> <reason>".
#include "platform/net/HttpClient.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/core/Log.h"
#include "platform/net/UriEscape.h"

namespace {

// Starts a transfer and returns its id (> 0). `headers` is "name\nvalue\n..." (names and values
// are checked before, so neither holds a line break).
// clang-format off
EM_JS(int, bd_fetch_start, (const char* method, const char* url, const char* headers, const char* body,
                            int bodyLength, int timeoutMs, double maxBytes), {
    const g = globalThis;
    const table = g.__bdFetch || (g.__bdFetch = { next: 1, live: new Map() });
    const id = table.next++;
    const entry = { state: 0, status: 0, statusText: "", body: null, error: "" };
    table.live.set(id, entry);
    const lines = UTF8ToString(headers).split("\n");
    const h = new Headers();
    for (let i = 0; i + 1 < lines.length; i += 2) h.append(lines[i], lines[i + 1]);
    const init = { method: UTF8ToString(method), headers: h, redirect: "follow", cache: "no-store" };
    if (body) {
        init.body = HEAPU8.slice(body, body + bodyLength);
        h.set("Content-Type", "application/x-www-form-urlencoded");
    }
    const abort = new AbortController();
    init.signal = abort.signal;
    entry.abort = () => abort.abort();
    const timer = setTimeout(() => { entry.timedOut = true; abort.abort(); }, timeoutMs);
    const fail = (why) => {
        clearTimeout(timer);
        if (entry.state !== 0) return;
        entry.state = 2;
        entry.error = entry.timedOut ? "timed out after " + timeoutMs + " ms" : why;
    };
    (async () => {
        try {
            const response = await g.fetch(UTF8ToString(url), init);
            const chunks = [];
            let total = 0;
            if (response.body) {
                const reader = response.body.getReader();
                for (;;) {
                    const { done, value } = await reader.read();
                    if (done) break;
                    total += value.length;
                    if (total > maxBytes) {
                        entry.tooLarge = true;
                        abort.abort();
                        fail("reply larger than " + maxBytes + " bytes");
                        return;
                    }
                    chunks.push(value);
                }
            }
            const all = new Uint8Array(total);
            let at = 0;
            for (const c of chunks) { all.set(c, at); at += c.length; }
            clearTimeout(timer);
            if (entry.state !== 0) return;
            entry.state = 1;
            entry.status = response.status;
            entry.statusText = response.statusText || "";
            entry.body = all;
        } catch (e) {
            fail(e && e.cause && e.cause.message ? e.message + ": " + e.cause.message : String(e && e.message || e));
        }
    })();
    return id;
});

// 0 while running, 1 with a response, 2 failed (then `error` has the reason).
EM_JS(int, bd_fetch_state, (int id), {
    const table = globalThis.__bdFetch;
    const entry = table && table.live.get(id);
    return entry ? entry.state : 2;
});

EM_JS(int, bd_fetch_status, (int id), {
    return globalThis.__bdFetch.live.get(id).status;
});

// The reason phrase, body or failure reason of an ended transfer, as a malloc'ed buffer; its
// length goes to *length.
EM_JS(char*, bd_fetch_take, (int id, int what, int* length), {
    const entry = globalThis.__bdFetch.live.get(id);
    let bytes;
    if (what === 0) bytes = new TextEncoder().encode(entry.statusText);
    else if (what === 1) bytes = entry.body || new Uint8Array(0);
    else bytes = new TextEncoder().encode(entry.error);
    const ptr = _malloc(bytes.length + 1);
    HEAPU8.set(bytes, ptr);
    HEAPU8[ptr + bytes.length] = 0;
    HEAP32[length >> 2] = bytes.length;
    return ptr;
});

// Forgets the transfer, aborting it if it still runs.
EM_JS(void, bd_fetch_end, (int id), {
    const table = globalThis.__bdFetch;
    const entry = table && table.live.get(id);
    if (!entry) return;
    if (entry.state === 0) { entry.state = 3; entry.abort(); }
    table.live.delete(id);
});
// clang-format on

std::string take(int id, int what) {
    int length = 0;
    char* data = bd_fetch_take(id, what, &length);
    std::string out(data, static_cast<std::size_t>(length));
    std::free(data);
    return out;
}

int idOf(const bd::HttpRequest& r, void* easy) {
    (void)r;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(easy));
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

bool isValidUrl(std::string_view url) {
    return !url.empty() && std::none_of(url.begin(), url.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

bool isHttpUrl(std::string_view url) {
    auto startsNoCase = [url](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

std::string formBody(const bd::HttpForm& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body.push_back('&');
        body += bd::escapeFormComponent(name);
        body.push_back('=');
        body += bd::escapeFormComponent(value);
    }
    return body;
}

}  // namespace

namespace bd {

// Kept only for the shared header; the web client has no libcurl callbacks.
struct HttpTransfer {};

HttpClient::HttpClient() : HttpClient(HttpSettings{}) {}

HttpClient::HttpClient(const HttpSettings& settings) : settings_(settings) {
    active_.reserve(16);
    multi_ = this;  // nothing to set up: fetch is always there
}

HttpClient::~HttpClient() {
    cancelAll();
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
    if (!isValidUrl(url)) {
        Log::warning("HttpClient: refused a URL with spaces or control characters");
        failNow("URL holds spaces or control characters");
        return request;
    }
    if (!isHttpUrl(url)) {
        failNow("only http and https URLs are fetched");
        return request;
    }
    std::string lines;
    for (const auto& [name, value] : headers) {
        if (!isValidHeaderName(name) || !isValidHeaderValue(value)) {
            // The value may be a secret: name the header only.
            Log::warning("HttpClient: left out a malformed request header" +
                         (isValidHeaderName(name) ? " \"" + name + "\"" : std::string()));
            continue;
        }
        lines += name + "\n" + value + "\n";
    }
    r.maxReplyBytes_ = settings_.maxReplyBytes;
    if (form) r.postBody_ = formBody(*form);
    const int id = bd_fetch_start(form ? "POST" : "GET", r.url_.c_str(), lines.c_str(),
                                  form ? r.postBody_.data() : nullptr, static_cast<int>(r.postBody_.size()),
                                  static_cast<int>(settings_.transferTimeout.count()),
                                  static_cast<double>(settings_.maxReplyBytes));
    r.easy_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
    r.client_ = this;
    active_.push_back(&r);
    return request;
}

void HttpClient::poll() {
    // Settling removes a request from active_: walk a copy.
    std::vector<HttpRequest*> running = active_;
    for (HttpRequest* r : running) {
        const int id = idOf(*r, r->easy_);
        const int state = bd_fetch_state(id);
        if (state == 0) continue;
        finish(*r, state);
    }
}

void HttpClient::cancelAll() {
    while (!active_.empty()) cancel(*active_.back(), "cancelled");
}

void HttpClient::finish(HttpRequest& request, int state) {
    const int id = idOf(request, request.easy_);
    if (state == 1) {
        request.statusCode_ = bd_fetch_status(id);
        std::string reason = take(id, 0);
        request.statusLine_ = "HTTP/1.1 " + std::to_string(request.statusCode_) + (reason.empty() ? "" : " " + reason);
        request.body_ = take(id, 1);
        request.hasResponse_ = true;
    } else {
        request.error_ = take(id, 2);
        if (request.error_.empty()) request.error_ = "no HTTP response";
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
    if (request.easy_) bd_fetch_end(idOf(request, request.easy_));
    request.easy_ = nullptr;
    request.client_ = nullptr;
    auto it = std::find(active_.begin(), active_.end(), &request);
    if (it != active_.end()) {
        *it = active_.back();
        active_.pop_back();
    }
}

}  // namespace bd
