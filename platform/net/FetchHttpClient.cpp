// The web build's HttpClient: the same contract as the libcurl one, on the browser's fetch (and
// node's, for the tests). The page's JavaScript runs each transfer; poll() asks it, once per frame,
// which ones ended and settles those, so a request is never settled outside poll(), as natively.
//
// Redirects are never followed: fetch would carry the request's headers (the API key among them)
// to wherever a redirect points, and a page cannot read a redirect's target to check its origin
// first. A redirect therefore comes back as the response, like any other non-200 reply; in a
// browser its status is hidden from the page, so it reads "HTTP/1.1 300 Redirect not followed".
//
// What the browser decides and this client cannot: the connection time-out is part of the
// transfer time-out, the User-Agent is the browser's, TLS trust is the browser's store (caFile
// and the proxy settings do not apply), and a cross-origin request needs the server to allow its
// headers (a CORS preflight). The HTTP version is not visible to a page: the status line is
// rebuilt as "HTTP/1.1 <code> <reason>".
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRules.h"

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
    const entry = { state: 0, status: 0, statusText: "", body: null, error: "", kind: 0 };
    table.live.set(id, entry);
    const lines = UTF8ToString(headers).split("\n");
    const h = new Headers();
    for (let i = 0; i + 1 < lines.length; i += 2) h.append(lines[i], lines[i + 1]);
    const init = { method: UTF8ToString(method), headers: h, redirect: "manual", cache: "no-store" };
    if (body) {
        init.body = HEAPU8.slice(body, body + bodyLength);
        h.set("Content-Type", "application/x-www-form-urlencoded");
    }
    const abort = new AbortController();
    init.signal = abort.signal;
    entry.abort = () => abort.abort();
    const timer = setTimeout(() => { entry.timedOut = true; abort.abort(); }, timeoutMs);
    // Failure kinds as the client names them: 0 other, 1 refused, 2 timed out, 3 name resolution,
    // 4 TLS, 5 too large, 6 connection lost. A browser says only "Failed to fetch"; node names a cause.
    const kindOf = (e) => {
        const code = String((e && e.cause && (e.cause.code || e.cause.name)) || "");
        if (/ECONNREFUSED|EHOSTUNREACH|ENETUNREACH|EADDRNOTAVAIL/.test(code)) return 1;
        if (/ETIMEDOUT|UND_ERR_CONNECT_TIMEOUT|UND_ERR_HEADERS_TIMEOUT|UND_ERR_BODY_TIMEOUT/.test(code)) return 2;
        if (/ENOTFOUND|EAI_AGAIN/.test(code)) return 3;
        if (/CERT|SSL|TLS/.test(code)) return 4;
        if (/ECONNRESET|EPIPE|UND_ERR_SOCKET|UND_ERR_CLOSED/.test(code)) return 6;
        return 0;
    };
    const fail = (why, kind) => {
        clearTimeout(timer);
        if (entry.state !== 0) return;
        entry.state = 2;
        entry.kind = entry.timedOut ? 2 : kind;
        entry.error = entry.timedOut ? "timed out after " + timeoutMs + " ms" : why;
    };
    (async () => {
        try {
            const response = await g.fetch(UTF8ToString(url), init);
            if (response.type === "opaqueredirect") {
                clearTimeout(timer);
                if (entry.state !== 0) return;
                entry.state = 1;
                entry.status = 300;
                entry.statusText = "Redirect not followed";
                entry.body = new Uint8Array(0);
                return;
            }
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
                        fail("reply larger than " + maxBytes + " bytes", 5);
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
            fail(e && e.cause && e.cause.message ? e.message + ": " + e.cause.message : String(e && e.message || e), kindOf(e));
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

// The failure kind of a failed transfer (see kindOf above).
EM_JS(int, bd_fetch_kind, (int id), {
    return globalThis.__bdFetch.live.get(id).kind;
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

bd::HttpFailure failureOfKind(int kind) {
    switch (kind) {
        case 1:
            return bd::HttpFailure::Refused;
        case 2:
            return bd::HttpFailure::TimedOut;
        case 3:
            return bd::HttpFailure::NameResolution;
        case 4:
            return bd::HttpFailure::Tls;
        case 5:
            return bd::HttpFailure::TooLarge;
        case 6:
            return bd::HttpFailure::ConnectionLost;
        default:
            return bd::HttpFailure::Other;
    }
}

}  // namespace

namespace bd {

// Kept only for the shared header; the web client has no libcurl callbacks.
struct HttpTransfer {};

HttpClient::HttpClient() : HttpClient(HttpSettings{}) {}

HttpClient::HttpClient(const HttpSettings& settings) : settings_(settings) {
    if (settings_.maxConcurrent == 0) settings_.maxConcurrent = 1;
    running_.reserve(settings_.maxConcurrent);
    multi_ = this;  // nothing to set up: fetch is always there
}

HttpClient::~HttpClient() {
    cancelAll();
}

std::shared_ptr<HttpRequest> HttpClient::start(std::string_view url, const HttpHeaders& headers,
                                               const HttpForm* form) {
    auto request = std::make_shared<HttpRequest>(HttpRequest::Key{}, std::string(url));
    HttpRequest& r = *request;
    if (refuseMalformed(r, url, headers)) return request;
    std::string lines;
    for (const auto& [name, value] : headers) lines += name + "\n" + value + "\n";
    r.headerLines_ = std::move(lines);
    r.maxReplyBytes_ = settings_.maxReplyBytes;
    r.post_ = form != nullptr;
    if (form) r.postBody_ = http::formBody(*form);
    r.client_ = this;
    if (running_.size() < settings_.maxConcurrent)
        launch(r);
    else
        waiting_.push_back(&r);
    return request;
}

bool HttpClient::launch(HttpRequest& r) {
    const int id = bd_fetch_start(
        r.post_ ? "POST" : "GET", r.url_.c_str(), r.headerLines_.c_str(),
        r.post_ ? r.postBody_.data() : nullptr, static_cast<int>(r.postBody_.size()),
        static_cast<int>(settings_.transferTimeout.count()), static_cast<double>(settings_.maxReplyBytes));
    r.easy_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
    running_.push_back(&r);
    return true;
}

void HttpClient::startWaiting() {
    while (!waiting_.empty() && running_.size() < settings_.maxConcurrent) {
        HttpRequest* next = waiting_.front();
        waiting_.pop_front();
        launch(*next);
    }
}

void HttpClient::poll() {
    // Settling removes a request from running_: walk a copy.
    std::vector<HttpRequest*> running = running_;
    for (HttpRequest* r : running) {
        const int state = bd_fetch_state(idOf(*r, r->easy_));
        if (state == 0) continue;
        finish(*r, state);
    }
    startWaiting();
}

void HttpClient::finish(HttpRequest& request, int state) {
    const int id = idOf(request, request.easy_);
    if (state == 1) {
        request.statusCode_ = bd_fetch_status(id);
        std::string reason = take(id, 0);
        request.statusLine_ =
            "HTTP/1.1 " + std::to_string(request.statusCode_) + (reason.empty() ? "" : " " + reason);
        request.body_ = take(id, 1);
        request.hasResponse_ = true;
    } else {
        request.failure_ = failureOfKind(bd_fetch_kind(id));
        request.error_ = take(id, 2);
        if (request.error_.empty()) request.error_ = "no HTTP response";
    }
    detach(request);
    request.done_ = true;
}

void HttpClient::detach(HttpRequest& request) {
    if (request.easy_) bd_fetch_end(idOf(request, request.easy_));
    request.easy_ = nullptr;
    request.client_ = nullptr;
    forget(request);
}

}  // namespace bd
