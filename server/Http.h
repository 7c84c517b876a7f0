// Requests and replies as the server's handlers see them, apart from any HTTP library: the HTTP
// layer (HttpServer) fills an HttpRequest and writes the HttpResponse a handler leaves.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

struct HttpRequest {
    std::string method;  // as sent ("GET", "POST", ...); HEAD is routed as GET
    std::string target;  // the raw request target, "/path?query"
    std::string path;    // the target's path, percent-decoded
    std::string query;   // the raw text after the first "?" (no "?" itself)
    int version = 11;    // 10 or 11
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string peer;                  // the address the connection comes from
    std::string client;                // the sender as far as it can be believed (a trusted proxy's client)
    bool secure = false;               // the sender reached us over TLS (directly or through a trusted proxy)
    std::string listener;              // which listener took it ("api", "admin")
    std::vector<std::string> matches;  // the route pattern's groups, [0] the whole path
    bool onIoThread = false;           // the handler runs on an I/O thread: it must not block

    // The first header of that name (case-insensitive), if any.
    const std::string* findHeader(std::string_view name) const;
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return findHeader(name) != nullptr; }
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool close = false;  // close the connection after this reply

    // Sets (replaces) a header.
    void set(std::string_view name, std::string value);
    const std::string* findHeader(std::string_view name) const;
    // Status, body and its Content-Type at once.
    void reply(int code, std::string text, const char* type = "text/plain; charset=utf-8");
    void redirect(const std::string& location, int code);

    // A reply finished later, on any thread (a report answered once its commit is done, without
    // holding a worker meanwhile). The handler takes the sender, hands it to work that calls it
    // exactly once with the finished reply, and returns; this reply object is then ignored. Empty
    // where nothing can wait for a later reply: the handler must answer now.
    using Sender = std::function<void(HttpResponse)>;
    Sender later() {
        deferred = static_cast<bool>(sender);
        return std::move(sender);
    }
    Sender sender;          // given by the HTTP layer
    bool deferred = false;  // later() handed the reply over

    // For a handler on an I/O thread that finds it would block (storage to read first): the rest
    // of its work, run on the worker pool with a fresh reply. Nothing else of this reply is sent.
    std::function<void(HttpResponse&)> rest;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The fields of a query or an application/x-www-form-urlencoded body, decoded ("+" is a space
// there), in order; nothing for a field whose escape is broken (`broken` is set then).
std::vector<std::pair<std::string, std::string>> FormFields(std::string_view text, bool* broken = nullptr);

// The single value of field `name`: nothing when absent; `repeated` is set when it occurs twice.
std::optional<std::string> FormValue(const std::vector<std::pair<std::string, std::string>>& fields,
                                     std::string_view name, bool* repeated = nullptr);

}  // namespace server
