/*
 * Matches requests against a table of routes and runs their handlers, along with the header and
 * form helpers that handlers use. match() picks a route, run() calls its handler and turns an
 * exception into a 500, and unrouted() answers when there is no route. Decoration happens once the
 * reply is complete, so run() leaves it out for replies that are deferred or have a rest to do.
 */
#include "server/Router.h"

#include <algorithm>
#include <cctype>

#include "server/Log.h"
#include "server/WireRequest.h"

namespace server {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower() is undefined for negative values, which a plain
               // char can hold for bytes above 127.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const std::string* HttpRequest::findHeader(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (EqualsIgnoreCase(k, name)) return &v;
    return nullptr;
}

std::string HttpRequest::header(std::string_view name) const {
    const std::string* v = findHeader(name);
    return v ? *v : std::string{};
}

void HttpResponse::set(std::string_view name, std::string value) {
    for (auto& [k, v] : headers)
        if (EqualsIgnoreCase(k, name)) {
            v = std::move(value);
            return;
        }
    headers.emplace_back(std::string(name), std::move(value));
}

const std::string* HttpResponse::findHeader(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (EqualsIgnoreCase(k, name)) return &v;
    return nullptr;
}

void HttpResponse::reply(int code, std::string text, const char* type) {
    status = code;
    body = std::move(text);
    set("Content-Type", type);
}

void HttpResponse::redirect(const std::string& location, int code) {
    status = code;
    set("Location", location);
    body.clear();
}

// Splits "a=1&&b" into a with "1" and b with an empty value; empty parts are skipped. `broken` is
// only ever set to true, so the caller must start it at false.
std::vector<std::pair<std::string, std::string>> FormFields(std::string_view text, bool* broken) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        const auto amp = text.find('&');
        std::string part(text.substr(0, amp));
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (part.empty()) continue;
        // Done before the percent decoding, so that a plus sign sent as %2B is not turned into a
        // space.
        std::replace(part.begin(), part.end(), '+', ' ');
        const auto eq = part.find('=');
        const auto name = PercentDecode(std::string_view(part).substr(0, eq));
        const auto value = PercentDecode(eq == std::string::npos ? std::string_view{}
                                                                 : std::string_view(part).substr(eq + 1));
        if (!name || !value) {
            if (broken) *broken = true;
            continue;
        }
        out.emplace_back(*name, *value);
    }
    return out;
}

// The first value wins; a later one with the same name only sets `repeated`, which the caller must
// start at false.
std::optional<std::string> FormValue(const std::vector<std::pair<std::string, std::string>>& fields,
                                     std::string_view name, bool* repeated) {
    std::optional<std::string> found;
    for (const auto& [k, v] : fields) {
        if (k != name) continue;
        if (found && repeated) *repeated = true;
        if (!found) found = v;
    }
    return found;
}

// A malformed pattern throws here, when the table is built. Add all routes before serving: match()
// hands out pointers into routes_, which growth would invalidate.
Router& Router::add(std::string method, const std::string& pattern, std::string name, Handler handler,
                    std::size_t bodyLimit, Runs runs) {
    routes_.push_back(
        Route{std::move(method), std::regex(pattern), std::move(name), std::move(handler), bodyLimit, runs});
    largestBody_ = std::max(largestBody_, bodyLimit);
    return *this;
}

Router::Match Router::match(const std::string& method, const std::string& path,
                            std::vector<std::string>& matches) const {
    Match m;
    const std::string& asked = method == "HEAD" ? std::string("GET") : method;
    std::smatch found;
    for (const Route& r : routes_) {
        if (!std::regex_match(path, found, r.pattern)) continue;
        // Remembered even if the method differs, and the search goes on, since a later route may
        // have the same path with the right method. If none has, the null route with pathKnown set
        // becomes a 405.
        m.pathKnown = true;
        if (r.method != asked) continue;
        // Copies the pieces: index 0 is the whole path, index 1 the pattern's first group.
        matches.assign(found.begin(), found.end());
        m.route = &r;
        return m;
    }
    return m;
}

void Router::run(const Route& route, const HttpRequest& req, HttpResponse& res) const {
    run(route, req, res, [&](HttpResponse& r) { route.handler(req, r); });
}

void Router::run(const Route& route, const HttpRequest& req, HttpResponse& res,
                 const std::function<void(HttpResponse&)>& work) const {
    try {
        work(res);
    } catch (const std::exception& e) {
        LogRepeated("handler " + route.name, "error in " + route.name + ": " + e.what());
        if (res.deferred) return;  // the sender is out: it answers
        // Starts from a fresh response, so headers or body text set before the exception do not
        // end up in the 500.
        res = HttpResponse{};
        res.reply(500, "internal error");
    }
    if (!res.deferred && !res.rest) finish(req, res);
}

void Router::unrouted(const Match& m, const HttpRequest& req, HttpResponse& res) const {
    if (m.pathKnown)
        res.reply(405, "method not allowed");
    else
        res.reply(404, "not found");
    if (decorate) decorate(req, res);
}

}  // namespace server
