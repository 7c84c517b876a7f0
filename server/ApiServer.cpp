#include "server/ApiServer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "online/Endpoint.h"
#include "server/AdminApi.h"
#include "server/AdminSession.h"
#include "server/DashboardFiles.h"
#include "server/HttpServer.h"
#include "server/LevelSetCheck.h"
#include "server/Log.h"
#include "server/RateLimiter.h"
#include "server/Router.h"
#include "server/StaticFiles.h"
#include "server/SummaryJson.h"
#include "server/TrustedProxies.h"
#include "server/WireRequest.h"

namespace fs = std::filesystem;

namespace server {
namespace {

// Route patterns of the game's API, from the endpoint names it sends (letters only, so they stand
// in a pattern as they are).
std::string apiPattern(std::string_view endpoint) {
    return "/standalone/api/" + std::string(endpoint);
}

constexpr std::size_t kMaxQueryBytes = 2048;

void reply(HttpResponse& res, int status, const std::string& body,
           const char* type = "text/plain; charset=utf-8") {
    res.reply(status, body, type);
}

// A host[:port] as a browser or the game's HTTP client sends it; anything else is not echoed.
bool plausibleHost(const std::string& h) {
    // Only the characters and length are checked, not the structure: "localhost:8080" and
    // "[::1]:8080" pass, while a slash, space or "@" fails.
    if (h.empty() || h.size() > 255) return false;
    for (char c : h)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
              c == ']'))
            return false;
    return true;
}

// Wall-clock time, because session expiries are compared across restarts and between processes; a
// steady clock has no such common starting point.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The dashboard's pages and files carry no inline script or style, load nothing from elsewhere
// and may not be framed.
constexpr const char* kAdminPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

}  // namespace

bool SecretsEqual(const std::string& a, const std::string& b) {
    // Digests first, so the comparison also takes the same time whatever the lengths.
    unsigned char da[EVP_MAX_MD_SIZE], db[EVP_MAX_MD_SIZE];
    unsigned int na = 0, nb = 0;
    EVP_Digest(a.data(), a.size(), da, &na, EVP_sha256(), nullptr);
    EVP_Digest(b.data(), b.size(), db, &nb, EVP_sha256(), nullptr);
    return na == nb && CRYPTO_memcmp(da, db, na) == 0 && a.size() == b.size();
}

namespace {

// Bodies the publish route takes: room above the largest level text a player can load, so that a
// text a little too large gets the loader's reason instead of a bare 413.
constexpr std::size_t kLevelTextBody = 2 * 1024 * 1024;

// Sets a header unless the handler set it already.
void setDefault(HttpResponse& res, std::string_view name, std::string value) {
    if (!res.findHeader(name)) res.set(name, std::move(value));
}

}  // namespace

struct ApiServer::Impl {
    ServerConfig config;
    Store& store;
    AdminApi adminApi{store};
    LiveLevels liveLevels{store};
    RateLimiter limiter;
    // Wrong admin tokens (sign-in forms and Bearer headers alike): ten at once, then one every
    // six seconds, per sender, whatever --rate-limit says.
    RateLimiter wrongTokens{1.0 / 6, 10};
    StaticFiles web;
    TrustedProxies proxies;
    std::unique_ptr<TlsIdentity> tls;
    std::string publicUrl;  // without a trailing "/"
    Router api;             // the game's origin: its API, its level texts, its site
    Router admin;           // the dashboard's origin: no file of the web folder is served there
    HttpServer http;
    DailyService daily;
    int boundPort = -1, adminPort = -1;

    static HttpLimits limitsOf(const ServerConfig& c) {
        HttpLimits l;
        l.requestTimeout = std::chrono::seconds(std::max(1, c.readTimeoutSeconds));
        l.idleTimeout = std::chrono::seconds(std::max(1, c.idleTimeoutSeconds));
        l.maxConnections = static_cast<std::size_t>(std::max(1, c.maxConnections));
        l.ioThreads = std::max(1, c.ioThreads);
        l.workers = std::max(1, c.threads);
        return l;
    }

    Impl(ServerConfig c, Store& s)
        : config(std::move(c)),
          store(s),
          limiter(config.ratePerSecond, config.rateBurst),
          web(config.webDir),
          http(limitsOf(config)),
          daily(dailyConfig(config), store.database(),
                DailyHooks{[this](const HttpRequest& q, HttpResponse& r) { return gameKeyAndRate(q, r); },
                           [this](const std::string& sender, HttpResponse& r) { return rateOk(sender, r); },
                           [this](const HttpRequest& q, HttpResponse& r, bool changes) {
                               return authorised(q, r, changes);
                           }}) {
        for (const std::string& p : config.trustedProxies) proxies.add(p);
        if (!proxies.empty()) http.resolveClient = [this](HttpRequest& req) { proxies.resolve(req); };
        if (!config.tlsCert.empty()) tls = std::make_unique<TlsIdentity>(config.tlsCert, config.tlsKey);
        routes();
    }

    static DailyConfig dailyConfig(const ServerConfig& c) {
        DailyConfig d = c.daily;
        d.limitRuns = c.ratePerSecond > 0;
        return d;
    }

    // The game's key and the sender's address within its rate (the daily endpoints' first check).
    bool gameKeyAndRate(const HttpRequest& req, HttpResponse& res) {
        const std::string* key = req.findHeader("eduKey");
        if (!key || !SecretsEqual(*key, config.apiKey)) {
            reply(res, 403, "wrong or missing key");
            return false;
        }
        return rateOk("addr " + req.client, res);
    }

    // One line a route: method, path pattern, name, handler, largest body, where it runs.
    void routes() {
        using R = const HttpRequest&;
        using W = HttpResponse&;
        daily.addRoutes(api, admin);
        api.add(
               "OPTIONS", "/standalone/.*", "preflight", [](R, W res) { preflight(res); }, kNoBody,
               Runs::Inline)
            .add("GET", apiPattern(Endpoint::Ping), "ping", apiRoute(&Impl::ping), kNoBody, Runs::Inline)
            .add("POST", apiPattern(Endpoint::Ping), "api", apiRoute(&Impl::ping), kSmallBody)
            .add("GET", apiPattern(Endpoint::Register), "api", apiRoute(&Impl::registerDevice))
            .add("POST", apiPattern(Endpoint::Register), "api", apiRoute(&Impl::registerDevice), kSmallBody)
            // Reports are checked on the I/O thread and answered once stored, holding no worker.
            .add("GET", apiPattern(Endpoint::SessionLog), "report", apiRoute(&Impl::sessionLog), kNoBody,
                 Runs::Inline)
            .add("POST", apiPattern(Endpoint::SessionLog), "report", apiRoute(&Impl::sessionLog), kSmallBody,
                 Runs::Inline)
            .add("GET", apiPattern(Endpoint::LevelResult), "report", apiRoute(&Impl::levelResultReport),
                 kNoBody, Runs::Inline)
            .add("POST", apiPattern(Endpoint::LevelResult), "report", apiRoute(&Impl::levelResultReport),
                 kSmallBody, Runs::Inline)
            .add("GET", apiPattern(Endpoint::LevelSource), "api", apiRoute(&Impl::levelSource))
            .add("POST", apiPattern(Endpoint::LevelSource), "api", apiRoute(&Impl::levelSource), kSmallBody)
            // Any other name is checked like an endpoint before it is refused.
            .add("GET", apiPattern("[^/]*"), "api", apiRoute(&Impl::unknownEndpoint))
            .add("POST", apiPattern("[^/]*"), "api", apiRoute(&Impl::unknownEndpoint), kSmallBody)
            .add("GET", "/standalone/levels/([0-9]{1,9})", "level text",
                 [this](R q, W r) { handleLevelText(q, r); })
            .add(
                "GET", "/admin(/.*)?", "not the dashboard", [](R, W r) { dashboardElsewhere(r); }, kNoBody,
                Runs::Inline)
            .add("GET", "/.*", "web file", [this](R q, W r) { web.serve(q, r); });
        admin
            .add(
                "GET", "/", "admin root", [](R, W r) { r.redirect("/admin/", 303); }, kNoBody, Runs::Inline)
            .add(
                "GET", "/admin", "admin", [](R, W r) { r.redirect("/admin/", 301); }, kNoBody, Runs::Inline)
            .add("GET", "/admin/", "dashboard", [this](R q, W r) { handleDashboard(q, r); })
            .add("GET", "/admin/daily", "daily challenges page",
                 [this](R q, W r) { servePage(r, 200, signedIn(q) ? "daily.html" : "signin.html"); })
            .add(
                "POST", "/admin/signin", "sign-in", [this](R q, W r) { handleSignIn(q, r); }, kSmallBody)
            .add(
                "POST", "/admin/signout", "sign-out", [this](R q, W r) { handleSignOut(q, r); }, kSmallBody)
            .add(
                "GET", "/admin/assets/([a-z.]+)", "dashboard file", [](R q, W r) { handleAsset(q, r); },
                kNoBody, Runs::Inline)
            .add("GET", "/admin/api/summary", "summary", adminRoute(&AdminApi::summary))
            .add("GET", "/admin/api/levelsets/([0-9]{1,9})", "level set",
                 [this](R q, W r) { handleLevelSet(q, r); })
            .add("POST", "/admin/api/levelsets", "publish", adminRoute(&AdminApi::publish, true),
                 kLevelTextBody)
            .add("POST", "/admin/api/levelsets/preview", "preview", adminRoute(&AdminApi::preview),
                 kLevelTextBody)
            .add("POST", "/admin/api/levelsets/([0-9]{1,9})/rollback", "rollback",
                 adminRoute(&AdminApi::rollback, true))
            .add("GET", "/admin/api/audit", "audit", adminRoute(&AdminApi::audit));
        api.decorate = [](const HttpRequest& req, HttpResponse& res) { decorate(req, res); };
        admin.decorate = [](const HttpRequest&, HttpResponse& res) { decorateAdmin(res); };
    }

    static void dashboardElsewhere(HttpResponse& res) {
        res.reply(404,
                  "not here: the dashboard has its own address (--admin-listen, by default the next port)");
    }

    // The API's cross-origin headers (the browser game may be served from elsewhere during
    // development: the API answers any origin).
    static void decorate(const HttpRequest& req, HttpResponse& res) {
        if (req.path.rfind("/standalone/", 0) != 0) return;
        res.set("Access-Control-Allow-Origin", "*");
        res.set("Access-Control-Allow-Headers", "eduKey");
        res.set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.set("Access-Control-Expose-Headers", "ETag");
    }

    // Every reply of the dashboard's origin: no inline script or style, nothing from elsewhere,
    // never framed, never kept.
    static void decorateAdmin(HttpResponse& res) {
        setDefault(res, "Content-Security-Policy", kAdminPolicy);
        setDefault(res, "X-Content-Type-Options", "nosniff");
        setDefault(res, "X-Frame-Options", "DENY");
        // Not "no-referrer": with it a browser sends "Origin: null" with form posts, and the
        // origin check could not tell this page from any other.
        setDefault(res, "Referrer-Policy", "same-origin");
        setDefault(res, "Cache-Control", "no-store");
    }

    // A preflight for the key header is answered without the key.
    static void preflight(HttpResponse& res) {
        res.status = 204;
        res.set("Access-Control-Max-Age", "600");
    }

    void handleLevelSet(const HttpRequest& req, HttpResponse& res) {
        if (!authorised(req, res)) return;
        const int version = std::stoi(req.matches[1]);
        withStore(res, [&] {
            const std::optional<LevelSet> set = store.levelSet(version);
            if (!set) return reply(res, 404, "no such level set");
            res.set("Content-Disposition",
                    "attachment; filename=\"levels-v" + std::to_string(version) + ".txt\"");
            reply(res, 200, set->text);
        });
    }

    // The dashboard: one page that reads the summary JSON, a sign-in page, and their files.
    void handleDashboard(const HttpRequest& req, HttpResponse& res) {
        servePage(res, 200, signedIn(req) ? "dashboard.html" : "signin.html");
    }

    // Whether this sender may try an admin token now (too many wrong ones: 429).
    bool mayTryToken(const HttpRequest& req, HttpResponse& res) {
        if (!wrongTokens.exhausted("admin " + req.client)) return true;
        res.set("Retry-After", "6");
        reply(res, 429, "too many wrong admin tokens from this address; try again later");
        return false;
    }
    // A wrong token is counted against its sender and logged (the address, never the token).
    void wrongToken(const HttpRequest& req, const char* how) {
        wrongTokens.allow("admin " + req.client);
        LogRepeated("wrong token " + req.client,
                    std::string("wrong admin token (") + how + ") from " + req.client);
    }

    void handleSignIn(const HttpRequest& req, HttpResponse& res) {
        if (!sameOrigin(req)) return reply(res, 403, "cross-site sign-in refused");
        if (!rateOk("signin " + req.client, res) || !mayTryToken(req, res)) return;
        const std::string token = FormValue(FormFields(req.body), "token").value_or("");
        if (config.adminToken.empty() || !SecretsEqual(token, config.adminToken)) {
            wrongToken(req, "sign-in");
            return servePage(res, 401, "signin.html",
                             R"(<p class="error" role="alert">That is not the admin token.</p>)");
        }
        res.set("Set-Cookie",
                sessionCookie(req, MakeSessionValue(config.adminToken, nowSeconds()), kSessionSeconds));
        res.redirect("/admin/", 303);
    }

    // Ends the session on the server too: its cookie opens nothing any more, here or in another
    // process of the same database, even if a copy of it is kept somewhere.
    void handleSignOut(const HttpRequest& req, HttpResponse& res) {
        if (!sameOrigin(req)) return reply(res, 403, "cross-site request refused");
        const std::string value = CookieValue(req.header("Cookie"), kSessionCookie);
        if (SessionValueValid(config.adminToken, value, nowSeconds())) {
            withStore(res, [&] {
                store.revokeAdminSession(Store::Digest(value), std::stoll(value.substr(0, value.find('.'))),
                                         nowSeconds());
            });
            if (res.status == 503) return;  // the session stays valid: say so rather than pretend
        }
        res.set("Set-Cookie", sessionCookie(req, "", 0));
        res.redirect("/admin/", 303);
    }

    static void handleAsset(const HttpRequest& req, HttpResponse& res) {
        const std::string& name = req.matches[1];
        if (name.find(".html") != std::string::npos) return reply(res, 404, "not found");
        const std::optional<std::string_view> body = DashboardFile(name);
        if (!body) return reply(res, 404, "not found");
        res.set("Cache-Control", "no-cache");
        res.reply(200, std::string(*body), StaticFiles::MimeType(name).c_str());
    }

    // A page from the built-in files; `notice` (fixed markup, never request text) replaces its
    // notice mark.
    static void servePage(HttpResponse& res, int status, const char* name, const std::string& notice = "") {
        std::string page(DashboardFile(name).value_or("missing page"));
        const std::string mark = "<!--notice-->";
        if (const auto at = page.find(mark); at != std::string::npos) page.replace(at, mark.size(), notice);
        reply(res, status, page, "text/html; charset=utf-8");
    }

    // Over https (this server's TLS, or a trusted proxy's) the cookie is only sent over https.
    static std::string sessionCookie(const HttpRequest& req, const std::string& value, std::int64_t maxAge) {
        std::string c = std::string(kSessionCookie) + "=" + value +
                        "; Path=/admin; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=Strict";
        if (req.secure) c += "; Secure";
        return c;
    }

    // A valid session cookie that was not signed out (a storage failure counts as signed out).
    bool signedIn(const HttpRequest& req) const {
        const std::string value = CookieValue(req.header("Cookie"), kSessionCookie);
        if (!SessionValueValid(config.adminToken, value, nowSeconds())) return false;
        try {
            return !store.adminSessionRevoked(Store::Digest(value));
        } catch (const std::exception& e) {
            LogRepeated("storage", std::string("storage error: ") + e.what());
            return false;
        }
    }

    // A request that a page of this server sent: its Origin is this server's (browsers send
    // Origin with every POST). Without Origin, only a browser's own same-origin mark will do.
    static bool sameOrigin(const HttpRequest& req) {
        const std::string host = req.header("Host");
        if (const std::string* origin = req.findHeader("Origin"))
            return plausibleHost(host) && (*origin == "http://" + host || *origin == "https://" + host);
        return req.header("Sec-Fetch-Site") == "same-origin";
    }

    // An endpoint of AdminApi, behind the admin's rights; a storage failure is 503.
    Handler adminRoute(void (AdminApi::*endpoint)(const HttpRequest&, HttpResponse&, const Actor&),
                       bool changesState = false) {
        return [this, endpoint, changesState](const HttpRequest& req, HttpResponse& res) {
            if (!authorised(req, res, changesState)) return;
            withStore(res, [&] { (adminApi.*endpoint)(req, res, Actor{req.client, adminSessionOf(req)}); });
        };
    }

    // Names the admin session of an authorised request for the records, never revealing it: the
    // bearer token, or a short digest of the session cookie.
    static std::string adminSessionOf(const HttpRequest& req) {
        if (req.header("Authorization").rfind("Bearer ", 0) == 0) return "bearer token";
        return "session " + Store::Digest(CookieValue(req.header("Cookie"), kSessionCookie)).substr(0, 12);
    }

    template <class F>
    void withStore(HttpResponse& res, F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            LogRepeated("storage", std::string("storage error: ") + e.what());
            reply(res, 503, "storage unavailable");
        }
    }

    // The admin token as a bearer header (scripts, curl), or the dashboard's session cookie; a
    // request that changes something on the cookie's strength must also come from this origin.
    bool authorised(const HttpRequest& req, HttpResponse& res, bool changesState = false) {
        const std::string auth = req.header("Authorization");
        constexpr std::string_view kBearer = "Bearer ";
        bool ok = false;
        if (auth.rfind(kBearer, 0) == 0) {
            if (!mayTryToken(req, res)) return false;
            ok = !config.adminToken.empty() && SecretsEqual(auth.substr(kBearer.size()), config.adminToken);
            if (!ok) wrongToken(req, "Bearer");
        }
        if (!ok && req.hasHeader("Cookie") && signedIn(req)) {
            if (changesState && !sameOrigin(req)) {
                reply(res, 403, "cross-site request refused");
                return false;
            }
            ok = true;
        }
        if (!ok) {
            res.set("WWW-Authenticate", "Bearer");
            reply(res, 401, "admin token required");
        }
        return ok;
    }

    bool rateOk(const std::string& key, HttpResponse& res) {
        if (limiter.allow(key)) return true;
        reply(res, 420, "slow down");
        return false;
    }

    // An endpoint of the game's API: its parameters reach it once the checks every endpoint
    // shares have passed.
    using ApiEndpoint = void (Impl::*)(const HttpRequest&, HttpResponse&, const WireParams&);
    Handler apiRoute(ApiEndpoint endpoint) {
        return [this, endpoint](const HttpRequest& req, HttpResponse& res) {
            if (const std::optional<WireParams> params = apiParams(req, res))
                (this->*endpoint)(req, res, *params);
        };
    }

    // The checks every endpoint shares, in this order: the game's key, the sender's rate, the
    // query's length and form. None when one fails (the reply says which).
    std::optional<WireParams> apiParams(const HttpRequest& req, HttpResponse& res) {
        if (!gameKeyAndRate(req, res)) return std::nullopt;
        const std::string& query = req.method == "POST" ? req.body : req.query;
        if (query.size() > kMaxQueryBytes) {
            reply(res, 414, "query too long");
            return std::nullopt;
        }
        WireParams params = ParseWireQuery(query);
        if (!params.error.empty()) {
            reply(res, 400, params.error);
            return std::nullopt;
        }
        return params;
    }

    bool senderOk(const std::string& gameId, const std::string& who, HttpResponse& res) {
        return rateOk("sender " + gameId + " " + who, res);
    }

    void ping(const HttpRequest&, HttpResponse& res, const WireParams&) { reply(res, 200, "OK"); }

    void registerDevice(const HttpRequest&, HttpResponse& res, const WireParams& params) {
        auto r = ReadRegistration(params);
        if (auto* why = std::get_if<std::string>(&r)) return reply(res, 400, *why);
        const Registration& reg = std::get<Registration>(r);
        if (!senderOk(reg.gameId, "device " + reg.deviceId, res)) return;
        withStore(res, [&] {
            const std::int64_t id =
                store.registerDevice(reg.gameId, reg.deviceId, reg.deviceModel, reg.deviceType);
            reply(res, 200, nlohmann::json{{"e", std::to_string(id)}}.dump(), "application/json");
        });
    }

    void sessionLog(const HttpRequest&, HttpResponse& res, const WireParams& params) {
        auto r = ReadSessionReport(params);
        if (auto* why = std::get_if<std::string>(&r)) return reply(res, 400, *why);
        const SessionReport& s = std::get<SessionReport>(r);
        if (auto why = RefuseReport(s, Store::Today())) return reply(res, 400, *why);
        if (!senderOk(s.gameId, "player " + std::to_string(s.playerId), res)) return;
        storeReport(res, s);
    }

    void levelResultReport(const HttpRequest& req, HttpResponse& res, const WireParams& params) {
        auto r = ReadLevelResult(params);
        if (auto* why = std::get_if<std::string>(&r)) return reply(res, 400, *why);
        const LevelResultReport& l = std::get<LevelResultReport>(r);
        // A level id past every set known so far has the published sets read again first:
        // storage, which an I/O thread leaves to the pool.
        if (req.onIoThread && !liveLevels.knownNow(l.levelId)) {
            res.rest = [this, l](HttpResponse& more) { levelResult(l, more); };
            return;
        }
        levelResult(l, res);
    }

    void levelSource(const HttpRequest&, HttpResponse& res, const WireParams& params) {
        auto r = ReadLevelDataQuery(params);
        if (auto* why = std::get_if<std::string>(&r)) return reply(res, 400, *why);
        withStore(res, [&] {
            const std::optional<LevelSet> current = store.currentLevelSet();
            nlohmann::ordered_json body{{"ex", ""}, {"d", 0}, {"e", ""}};
            if (current) {
                body["d"] = current->version;
                body["e"] = origin() + "/standalone/levels/" + std::to_string(current->version);
            }
            reply(res, 200, body.dump(), "application/json");
        });
    }

    void unknownEndpoint(const HttpRequest&, HttpResponse& res, const WireParams&) {
        reply(res, 404, "unknown endpoint");
    }

    void levelResult(const LevelResultReport& l, HttpResponse& res) {
        if (auto why = RefuseReport(l, liveLevels, Store::Today())) return reply(res, 400, *why);
        if (!rateOk("sender " + l.gameId + " player " + std::to_string(l.playerId), res)) return;
        storeReport(res, l);
    }

    // Stores a report and answers once its commit is done, without holding a worker meanwhile
    // (the writers gather every report waiting into one transaction, so the more wait at once,
    // the fewer commits). Nothing may touch the request after this.
    template <class Report>
    void storeReport(HttpResponse& res, const Report& report) {
        HttpResponse::Sender send = res.later();
        if (!send) return withStore(res, [&] { stored(res, add(report)); });
        add(report, [send = std::move(send)](Stored s, std::exception_ptr error) {
            HttpResponse out;
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    LogRepeated("storage", std::string("storage error: ") + e.what());
                } catch (...) {
                    LogRepeated("storage", "storage error");
                }
                reply(out, 503, "storage unavailable");
            } else {
                stored(out, s);
            }
            send(std::move(out));
        });
    }
    template <class... A>
    auto add(const SessionReport& r, A&&... a) {
        return store.addSession(r, std::forward<A>(a)...);
    }
    template <class... A>
    auto add(const LevelResultReport& r, A&&... a) {
        return store.addLevelResult(r, std::forward<A>(a)...);
    }

    static void stored(HttpResponse& res, Stored s) {
        if (s == Stored::Yes)
            reply(res, 200, "OK");
        else
            reply(res, 404, "unknown player");
    }

    // Where the game finds this server: the configured public address, never the request's Host
    // (which any sender chooses).
    std::string origin() const { return publicUrl; }

    void handleLevelText(const HttpRequest& req, HttpResponse& res) {
        const int version = std::stoi(req.matches[1]);
        withStore(res, [&] {
            const std::optional<LevelSet> set = store.levelSet(version);
            if (!set) return reply(res, 404, "no such level set");
            const std::string etag = "\"" + set->digest + "\"";
            res.set("ETag", etag);
            // A version's text never changes, but clients are asked to revalidate anyway.
            res.set("Cache-Control", "no-cache");
            if (req.header("If-None-Match") == etag) {
                res.status = 304;
                return;
            }
            reply(res, 200, set->text);
        });
    }
};

ApiServer::ApiServer(ServerConfig config, Store& store)
    : impl_(std::make_unique<Impl>(std::move(config), store)) {}
ApiServer::~ApiServer() {
    // Reports still being stored answer through this server's connections: no handler may start
    // another, and every one under way is answered, before the HTTP layer goes.
    impl_->http.stop();
    impl_->http.stopWorkers();
    impl_->store.waitIdle();
}

int ApiServer::bind() {
    std::string error;
    Impl& i = *impl_;
    if (i.tls && !i.tls->reload(error)) {
        LogLine(error);
        return -1;
    }
    i.boundPort = i.http.listen("api", i.config.host, i.config.port, i.api, error, i.tls.get());
    if (i.boundPort > 0) {
        PoolLimits own;
        own.workers = std::max(1, i.config.adminThreads);
        own.queueLimit = i.config.adminQueue;
        own.busyText = "the dashboard is busy; try again in a moment";
        i.adminPort =
            i.http.listen("admin", i.config.adminHost, i.config.adminPort, i.admin, error, i.tls.get(), &own);
        if (i.adminPort <= 0) i.boundPort = -1;
    }
    if (i.boundPort <= 0) {
        LogLine(error);
        i.boundPort = -1;
        return -1;
    }
    i.publicUrl = i.config.publicUrl;
    while (!i.publicUrl.empty() && i.publicUrl.back() == '/') i.publicUrl.pop_back();
    if (i.publicUrl.empty())
        i.publicUrl = std::string(i.tls ? "https" : "http") + "://" +
                      (i.config.host.find(':') != std::string::npos && i.config.host.front() != '['
                           ? "[" + i.config.host + "]"
                           : i.config.host) +
                      ":" + std::to_string(i.boundPort);
    return i.boundPort;
}

bool ApiServer::reloadTls(std::string& error) {
    if (!impl_->tls) {
        error = "no TLS certificate is configured";
        return false;
    }
    return impl_->tls->reload(error);
}

int ApiServer::adminPort() const {
    return impl_->adminPort;
}

bool ApiServer::serve() {
    impl_->daily.start();
    const bool ok = impl_->http.run();
    impl_->daily.stop();
    return ok;
}
void ApiServer::stop() {
    impl_->http.stop();
}

}  // namespace server
