#include "server/ApiServer.h"

#include <httplib.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/AdminApi.h"
#include "server/AdminSession.h"
#include "server/DashboardFiles.h"
#include "server/LevelSetCheck.h"
#include "server/RateLimiter.h"
#include "server/SummaryJson.h"
#include "server/WireRequest.h"

namespace fs = std::filesystem;

namespace server {
namespace {

constexpr std::size_t kMaxQueryBytes = 2048;

void logLine(const std::string& s) {
    std::cerr << "beltdrop-server: " << s << std::endl;
}

void reply(httplib::Response& res, int status, const std::string& body,
           const char* type = "text/plain; charset=utf-8") {
    res.status = status;
    res.set_content(body, type);
}

std::string mimeType(const fs::path& p) {
    static const std::map<std::string, std::string> kTypes = {{".html", "text/html; charset=utf-8"},
                                                              {".htm", "text/html; charset=utf-8"},
                                                              {".js", "text/javascript; charset=utf-8"},
                                                              {".mjs", "text/javascript; charset=utf-8"},
                                                              {".wasm", "application/wasm"},
                                                              {".css", "text/css; charset=utf-8"},
                                                              {".json", "application/json"},
                                                              {".webmanifest", "application/manifest+json"},
                                                              {".png", "image/png"},
                                                              {".svg", "image/svg+xml"},
                                                              {".ico", "image/x-icon"},
                                                              {".txt", "text/plain; charset=utf-8"},
                                                              {".data", "application/octet-stream"},
                                                              {".ttf", "font/ttf"}};
    auto it = kTypes.find(p.extension().string());
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// A host[:port] as a browser or the game's HTTP client sends it; anything else is not echoed.
bool plausibleHost(const std::string& h) {
    if (h.empty() || h.size() > 255) return false;
    for (char c : h)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
              c == ']'))
            return false;
    return true;
}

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

std::string rawQuery(const httplib::Request& req) {
    const auto q = req.target.find('?');
    return q == std::string::npos ? std::string{} : req.target.substr(q + 1);
}

}  // namespace

bool SecretsEqual(const std::string& a, const std::string& b) {
    // Digests first, so the comparison also takes the same time whatever the lengths.
    unsigned char da[EVP_MAX_MD_SIZE], db[EVP_MAX_MD_SIZE];
    unsigned int na = 0, nb = 0;
    EVP_Digest(a.data(), a.size(), da, &na, EVP_sha256(), nullptr);
    EVP_Digest(b.data(), b.size(), db, &nb, EVP_sha256(), nullptr);
    return na == nb && CRYPTO_memcmp(da, db, na) == 0 && a.size() == b.size();
}

struct ApiServer::Impl {
    ServerConfig config;
    Store& store;
    AdminApi admin{store};
    LiveLevels liveLevels{store};
    RateLimiter limiter;
    httplib::Server http;
    int boundPort = -1;
    fs::path webRoot;

    Impl(ServerConfig c, Store& s)
        : config(std::move(c)), store(s), limiter(config.ratePerSecond, config.rateBurst) {
        if (!config.webDir.empty()) {
            std::error_code ec;
            const fs::path root = fs::canonical(config.webDir, ec);
            if (!ec && fs::is_directory(root, ec)) webRoot = root;
        }
        const int threads = std::max(1, config.threads);
        http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
        // Address reuse for quick restarts, but no port sharing: a second server on a port that
        // is in use must fail, not split the traffic silently.
        http.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
            // Replies are small and written in pieces: without this, Nagle's algorithm and the
            // peer's delayed ACK hold each one back by about 40 ms. Accepted sockets inherit it.
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const void*>(&yes), sizeof yes);
        });
        http.set_read_timeout(std::max(1, config.readTimeoutSeconds), 0);
        http.set_write_timeout(10, 0);
        http.set_payload_max_length(kMaxLevelTextBytes + 64 * 1024);
        routes();
    }

    void routes() {
        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/admin" || req.path.rfind("/admin/", 0) == 0) {
                res.set_header("Content-Security-Policy", kAdminPolicy);
                res.set_header("X-Content-Type-Options", "nosniff");
                res.set_header("X-Frame-Options", "DENY");
                // Not "no-referrer": with it a browser sends "Origin: null" with form posts, and the origin
                // check could not tell this page from any other.
                res.set_header("Referrer-Policy", "same-origin");
                res.set_header("Cache-Control", "no-store");
                return httplib::Server::HandlerResponse::Unhandled;
            }
            if (req.path.rfind("/standalone/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
            // The browser game may be served from elsewhere during development: the API answers
            // any origin, and a preflight for the key header is answered without the key.
            res.set_header("Access-Control-Allow-Origin", "*");
            res.set_header("Access-Control-Allow-Headers", "eduKey");
            res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
            res.set_header("Access-Control-Expose-Headers", "ETag");
            if (req.method == "OPTIONS") {
                res.set_header("Access-Control-Max-Age", "600");
                res.status = 204;
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

        auto api = [this](const httplib::Request& req, httplib::Response& res) { handleApi(req, res); };
        http.Get(R"(/standalone/api/([^/]*))", api);
        http.Post(R"(/standalone/api/([^/]*))", api);
        http.Get(R"(/standalone/levels/([0-9]{1,9}))",
                 [this](const httplib::Request& req, httplib::Response& res) { handleLevelText(req, res); });
        http.Get("/admin/api/summary", adminRoute(&AdminApi::summary));
        http.Get(R"(/admin/api/levelsets/([0-9]{1,9}))",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     if (!authorised(req, res)) return;
                     const int version = std::stoi(req.matches[1]);
                     withStore(res, [&] {
                         const std::optional<LevelSet> set = store.levelSet(version);
                         if (!set) return reply(res, 404, "no such level set");
                         res.set_header("Content-Disposition", "attachment; filename=\"levels-v" +
                                                                   std::to_string(version) + ".txt\"");
                         reply(res, 200, set->text);
                     });
                 });
        http.Post("/admin/api/levelsets", adminRoute(&AdminApi::publish, true));
        http.Post("/admin/api/levelsets/preview", adminRoute(&AdminApi::preview));
        http.Post(R"(/admin/api/levelsets/([0-9]{1,9})/rollback)", adminRoute(&AdminApi::rollback, true));
        http.Get("/admin/api/audit", adminRoute(&AdminApi::audit));
        dashboardRoutes();
        http.Get(R"(/.*)",
                 [this](const httplib::Request& req, httplib::Response& res) { handleWebFile(req, res); });
    }

    // The dashboard: one page that reads the summary JSON, a sign-in page, and their files.
    void dashboardRoutes() {
        http.Get("/admin",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/admin/", 301); });
        http.Get("/admin/", [this](const httplib::Request& req, httplib::Response& res) {
            if (signedIn(req))
                servePage(res, 200, "dashboard.html");
            else
                servePage(res, 200, "signin.html");
        });
        http.Post("/admin/signin", [this](const httplib::Request& req, httplib::Response& res) {
            if (!sameOrigin(req)) return reply(res, 403, "cross-site sign-in refused");
            if (!rateOk("signin " + req.remote_addr, res)) return;
            const std::string token = req.has_param("token") ? req.get_param_value("token") : "";
            if (config.adminToken.empty() || !SecretsEqual(token, config.adminToken))
                return servePage(res, 401, "signin.html",
                                 R"(<p class="error" role="alert">That is not the admin token.</p>)");
            res.set_header("Set-Cookie", sessionCookie(req, MakeSessionValue(config.adminToken, nowSeconds()),
                                                       kSessionSeconds));
            res.set_redirect("/admin/", 303);
        });
        http.Post("/admin/signout", [this](const httplib::Request& req, httplib::Response& res) {
            if (!sameOrigin(req)) return reply(res, 403, "cross-site request refused");
            res.set_header("Set-Cookie", sessionCookie(req, "", 0));
            res.set_redirect("/admin/", 303);
        });
        http.Get(R"(/admin/assets/([a-z.]+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            if (name.find(".html") != std::string::npos) return reply(res, 404, "not found");
            const std::optional<std::string_view> body = DashboardFile(name);
            if (!body) return reply(res, 404, "not found");
            res.set_header("Cache-Control", "no-cache");
            res.status = 200;
            res.set_content(std::string(*body), mimeType(name).c_str());
        });
    }

    // A page from the built-in files; `notice` (fixed markup, never request text) replaces its
    // notice mark.
    static void servePage(httplib::Response& res, int status, const char* name,
                          const std::string& notice = "") {
        std::string page(DashboardFile(name).value_or("missing page"));
        const std::string mark = "<!--notice-->";
        if (const auto at = page.find(mark); at != std::string::npos) page.replace(at, mark.size(), notice);
        reply(res, status, page, "text/html; charset=utf-8");
    }

    // Over https (a TLS proxy in front says so) the cookie is only sent over https.
    static std::string sessionCookie(const httplib::Request& req, const std::string& value,
                                     std::int64_t maxAge) {
        std::string c = std::string(kSessionCookie) + "=" + value +
                        "; Path=/admin; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=Strict";
        if (req.get_header_value("X-Forwarded-Proto") == "https") c += "; Secure";
        return c;
    }

    bool signedIn(const httplib::Request& req) const {
        return SessionValueValid(config.adminToken,
                                 CookieValue(req.get_header_value("Cookie"), kSessionCookie), nowSeconds());
    }

    // A request that a page of this server sent: its Origin is this server's (browsers send
    // Origin with every POST). Without Origin, only a browser's own same-origin mark will do.
    static bool sameOrigin(const httplib::Request& req) {
        const std::string host = req.get_header_value("Host");
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            return plausibleHost(host) && (origin == "http://" + host || origin == "https://" + host);
        }
        return req.get_header_value("Sec-Fetch-Site") == "same-origin";
    }

    // An endpoint of AdminApi, behind the admin's rights.
    template <class F>
    httplib::Server::Handler adminRoute(F endpoint, bool changesState = false) {
        return [this, endpoint, changesState](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, res, changesState)) return;
            AdminRequest a{req.method, req.path, {}, {}, req.body, req.remote_addr, adminSessionOf(req)};
            for (const auto& [k, v] : req.params) a.query.emplace(k, v);
            for (const auto& [k, v] : req.headers) a.headers.emplace(k, v);
            const AdminResponse r = (admin.*endpoint)(a);
            for (const auto& [k, v] : r.headers) res.set_header(k, v);
            reply(res, r.status, r.body, r.contentType.c_str());
        };
    }

    // Names the admin session of an authorised request for the records, never revealing it: the
    // bearer token, or a short digest of the session cookie.
    static std::string adminSessionOf(const httplib::Request& req) {
        if (req.get_header_value("Authorization").rfind("Bearer ", 0) == 0) return "bearer token";
        return "session " +
               Store::Digest(CookieValue(req.get_header_value("Cookie"), kSessionCookie)).substr(0, 12);
    }

    template <class F>
    void withStore(httplib::Response& res, F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            logLine(std::string("storage error: ") + e.what());
            reply(res, 503, "storage unavailable");
        }
    }

    // The admin token as a bearer header (scripts, curl), or the dashboard's session cookie; a
    // request that changes something on the cookie's strength must also come from this origin.
    bool authorised(const httplib::Request& req, httplib::Response& res, bool changesState = false) {
        const std::string auth = req.get_header_value("Authorization");
        constexpr std::string_view kBearer = "Bearer ";
        bool ok = !config.adminToken.empty() && auth.rfind(kBearer, 0) == 0 &&
                  SecretsEqual(auth.substr(kBearer.size()), config.adminToken);
        if (!ok && req.has_header("Cookie") && signedIn(req)) {
            if (changesState && !sameOrigin(req)) {
                reply(res, 403, "cross-site request refused");
                return false;
            }
            ok = true;
        }
        if (!ok) {
            res.set_header("WWW-Authenticate", "Bearer");
            reply(res, 401, "admin token required");
        }
        return ok;
    }

    bool rateOk(const std::string& key, httplib::Response& res) {
        if (limiter.allow(key)) return true;
        reply(res, 420, "slow down");
        return false;
    }

    void handleApi(const httplib::Request& req, httplib::Response& res) {
        if (!req.has_header("eduKey") || !SecretsEqual(req.get_header_value("eduKey"), config.apiKey)) {
            reply(res, 403, "wrong or missing key");
            return;
        }
        if (!rateOk("addr " + req.remote_addr, res)) return;
        const std::string endpoint = req.matches[1];
        const std::string query = req.method == "POST" ? req.body : rawQuery(req);
        if (query.size() > kMaxQueryBytes) {
            reply(res, 414, "query too long");
            return;
        }
        const WireParams params = ParseWireQuery(query);
        if (!params.error.empty()) {
            reply(res, 400, params.error);
            return;
        }
        auto refuse = [&](const std::string& why) { reply(res, 400, why); };
        auto senderOk = [&](const std::string& gameId, const std::string& who) {
            return rateOk("sender " + gameId + " " + who, res);
        };

        if (endpoint == "ping") {
            reply(res, 200, "OK");
        } else if (endpoint == "xdqfj") {
            auto r = ReadRegistration(params);
            if (auto* why = std::get_if<std::string>(&r)) return refuse(*why);
            const Registration& reg = std::get<Registration>(r);
            if (!senderOk(reg.gameId, "device " + reg.deviceId)) return;
            withStore(res, [&] {
                const std::int64_t id =
                    store.registerDevice(reg.gameId, reg.deviceId, reg.deviceModel, reg.deviceType);
                reply(res, 200, nlohmann::json{{"e", std::to_string(id)}}.dump(), "application/json");
            });
        } else if (endpoint == "jpqkv") {
            auto r = ReadSessionReport(params);
            if (auto* why = std::get_if<std::string>(&r)) return refuse(*why);
            const SessionReport& s = std::get<SessionReport>(r);
            if (auto why = RefuseReport(s, Store::Today())) return refuse(*why);
            if (!senderOk(s.gameId, "player " + std::to_string(s.playerId))) return;
            withStore(res, [&] { stored(res, store.addSession(s)); });
        } else if (endpoint == "gqhni") {
            auto r = ReadLevelResult(params);
            if (auto* why = std::get_if<std::string>(&r)) return refuse(*why);
            const LevelResultReport& l = std::get<LevelResultReport>(r);
            if (auto why = RefuseReport(l, liveLevels, Store::Today())) return refuse(*why);
            if (!senderOk(l.gameId, "player " + std::to_string(l.playerId))) return;
            withStore(res, [&] { stored(res, store.addLevelResult(l)); });
        } else if (endpoint == "hveax") {
            auto r = ReadLevelDataQuery(params);
            if (auto* why = std::get_if<std::string>(&r)) return refuse(*why);
            withStore(res, [&] {
                const std::optional<LevelSet> current = store.currentLevelSet();
                nlohmann::ordered_json body{{"ex", ""}, {"d", 0}, {"e", ""}};
                if (current) {
                    body["d"] = current->version;
                    body["e"] = origin(req) + "/standalone/levels/" + std::to_string(current->version);
                }
                reply(res, 200, body.dump(), "application/json");
            });
        } else {
            reply(res, 404, "unknown endpoint");
        }
    }

    static void stored(httplib::Response& res, Stored s) {
        if (s == Stored::Yes)
            reply(res, 200, "OK");
        else
            reply(res, 404, "unknown player");
    }

    std::string origin(const httplib::Request& req) const {
        const std::string host = req.get_header_value("Host");
        if (plausibleHost(host)) return "http://" + host;
        return "http://" + config.host + ":" + std::to_string(boundPort);
    }

    void handleLevelText(const httplib::Request& req, httplib::Response& res) {
        const int version = std::stoi(req.matches[1]);
        withStore(res, [&] {
            const std::optional<LevelSet> set = store.levelSet(version);
            if (!set) return reply(res, 404, "no such level set");
            const std::string etag = "\"" + set->digest + "\"";
            res.set_header("ETag", etag);
            // A version's text never changes, but clients are asked to revalidate anyway.
            res.set_header("Cache-Control", "no-cache");
            if (req.get_header_value("If-None-Match") == etag) {
                res.status = 304;
                return;
            }
            reply(res, 200, set->text);
        });
    }

    void handleWebFile(const httplib::Request& req, httplib::Response& res) {
        if (webRoot.empty()) return reply(res, 404, "not found");
        const std::string& path = req.path;  // already percent-decoded
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
            path.find('\\') != std::string::npos)
            return reply(res, 400, "bad path");
        fs::path rel;
        std::stringstream parts(path.substr(1));
        for (std::string seg; std::getline(parts, seg, '/');) {
            if (seg.empty() || seg == ".") continue;
            if (seg == ".." || seg[0] == '.') return reply(res, 404, "not found");  // no hidden files either
            rel /= seg;
        }
        std::error_code ec;
        fs::path file = webRoot / rel;
        if (fs::is_directory(file, ec)) file /= "index.html";
        // Resolve links too: a link that leads out of the web folder is not followed.
        const fs::path real = fs::canonical(file, ec);
        if (ec || !fs::is_regular_file(real, ec)) return reply(res, 404, "not found");
        const auto [rootEnd, realIt] =
            std::mismatch(webRoot.begin(), webRoot.end(), real.begin(), real.end());
        if (rootEnd != webRoot.end()) return reply(res, 404, "not found");
        std::ifstream in(real, std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        if (!in && !in.eof()) return reply(res, 500, "read error");
        res.status = 200;
        res.set_content(body.str(), mimeType(real).c_str());
    }
};

ApiServer::ApiServer(ServerConfig config, Store& store)
    : impl_(std::make_unique<Impl>(std::move(config), store)) {}
ApiServer::~ApiServer() = default;

int ApiServer::bind() {
    if (impl_->config.port == 0)
        impl_->boundPort = impl_->http.bind_to_any_port(impl_->config.host);
    else
        impl_->boundPort =
            impl_->http.bind_to_port(impl_->config.host, impl_->config.port) ? impl_->config.port : -1;
    if (impl_->boundPort <= 0) impl_->boundPort = -1;
    return impl_->boundPort;
}

bool ApiServer::serve() {
    return impl_->http.listen_after_bind();
}
void ApiServer::stop() {
    impl_->http.stop();
}

}  // namespace server
