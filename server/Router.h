// The server's routes as a table: method, path pattern, a name for the logs, the handler, the
// largest body the route takes, and whether the handler may block (storage work, file reads:
// run on the worker pool) or is quick enough to run on the I/O thread that read the request. An
// inline handler that finds it would block after all hands the rest to the pool
// (HttpResponse::rest); one whose storage answers later hands over its reply (later()).
#pragma once

#include <cstddef>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "server/Http.h"

namespace server {

using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

// Body sizes a route accepts, whatever the content type.
inline constexpr std::size_t kNoBody = 0;
inline constexpr std::size_t kSmallBody = 8 * 1024;  // the API's and the sign-in form's

enum class Runs { OnPool, Inline };

struct Route {
    std::string method;  // "GET" also answers HEAD
    std::regex pattern;  // matched against the whole decoded path
    std::string name;
    Handler handler;
    std::size_t bodyLimit = kNoBody;
    Runs runs = Runs::OnPool;
};

class Router {
  public:
    Router& add(std::string method, const std::string& pattern, std::string name, Handler handler,
                std::size_t bodyLimit = kNoBody, Runs runs = Runs::OnPool);

    // Called for every routed reply after its handler, e.g. headers every reply of a path carries.
    std::function<void(const HttpRequest&, HttpResponse&)> decorate;

    struct Match {
        const Route* route = nullptr;  // null: no route for this path and method
        bool pathKnown = false;        // some route has this path (for a 405 instead of a 404)
    };
    // The first route (in table order) whose method and pattern fit; fills `matches`.
    Match match(const std::string& method, const std::string& path, std::vector<std::string>& matches) const;

    // The largest body any route takes (the HTTP layer reads no more before it knows the route).
    std::size_t largestBody() const { return largestBody_; }

    // Runs the route's handler and the decoration; a handler that throws gets a 500. A reply the
    // handler finishes later (HttpResponse::later) is decorated by finish() when it is sent.
    void run(const Route& route, const HttpRequest& req, HttpResponse& res) const;
    // The same for the rest of an inline handler's work (HttpResponse::rest), on the pool.
    void run(const Route& route, const HttpRequest& req, HttpResponse& res,
             const std::function<void(HttpResponse&)>& rest) const;
    void finish(const HttpRequest& req, HttpResponse& res) const {
        if (decorate) decorate(req, res);
    }
    // The reply for a request no route takes (404 or 405), decorated like the others.
    void unrouted(const Match& m, const HttpRequest& req, HttpResponse& res) const;

  private:
    std::vector<Route> routes_;
    std::size_t largestBody_ = 0;
};

}  // namespace server
