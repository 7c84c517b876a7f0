#include "server/AdminApi.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <iostream>

#include <nlohmann/json.hpp>

#include "levels/LevelTextLoader.h"
#include "server/LevelSetCheck.h"
#include "server/SummaryJson.h"

namespace server {
namespace {

// A yyyymmdd day as the game writes them (0 when `text` is not one).
int parseDay(const std::string& text) {
    if (text.size() != 8) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    const int day = std::stoi(text);
    const int month = day / 100 % 100, dom = day % 100;
    return month >= 1 && month <= 12 && dom >= 1 && dom <= 31 ? day : 0;
}

const std::string* param(const AdminRequest& req, const std::string& name) {
    const auto it = req.query.find(name);
    return it == req.query.end() || it->second.empty() ? nullptr : &it->second;
}

AdminResponse json(int status, const nlohmann::ordered_json& body) {
    AdminResponse r;
    r.status = status;
    r.body = body.dump();
    return r;
}

// What a level text holds, level by level: bars, and red blocks and holes per difficulty.
nlohmann::ordered_json levelFigures(const std::vector<Level>& levels) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        nlohmann::ordered_json reds = nlohmann::ordered_json::array(),
                               holes = nlohmann::ordered_json::array();
        for (auto row : {&Bar::_BarOrder, &Bar::_BarOrderAlt1, &Bar::_BarOrderAlt2}) {
            int red = 0, hole = 0;
            for (const Bar& b : levels[i]._AllBars)
                for (int code : b.*row) {
                    red += code >= 2 && code <= 4;
                    hole += code == 0;
                }
            reds.push_back(red);
            holes.push_back(hole);
        }
        out.push_back(
            {{"level", i + 1}, {"bars", levels[i]._AllBars.size()}, {"reds", reds}, {"holes", holes}});
    }
    return out;
}

std::vector<Level> load(const std::string& text) {
    std::vector<Level> levels;
    std::vector<std::string> lines;
    if (!LevelTextLoader::Load(text, levels, lines).ok) levels.clear();
    return levels;
}

std::string versionPath(const std::string& path) {  // "/admin/api/levelsets/12/rollback" -> "12"
    const std::string head = "/admin/api/levelsets/";
    if (path.rfind(head, 0) != 0) return {};
    const auto end = path.find('/', head.size());
    return path.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size());
}

}  // namespace

AdminResponse AdminText(int status, std::string body) {
    AdminResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = std::move(body);
    return r;
}

AdminApi::AdminApi(Store& store, int threads) : store_(store) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { loop(); });
}

AdminApi::~AdminApi() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void AdminApi::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

AdminResponse AdminApi::onAdminThread(const std::function<AdminResponse()>& f) {
    std::packaged_task<AdminResponse()> task([&f] {
        try {
            return f();
        } catch (const std::exception& e) {
            std::cerr << "beltdrop-server: storage error: " << e.what() << std::endl;
            return AdminText(503, "storage unavailable");
        }
    });
    std::future<AdminResponse> done = task.get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return AdminText(503, "the server is stopping");
        // A request waiting here holds one of the server's request threads, which the game's
        // requests need: past a few waiting, the dashboard is asked to come back shortly.
        if (waiting_ >= kMaxWaiting) {
            AdminResponse busy = AdminText(503, "the dashboard is busy; try again in a moment");
            busy.headers.push_back({"Retry-After", "1"});
            return busy;
        }
        ++waiting_;
        jobs_.emplace_back([this, &task] {
            task();
            std::lock_guard lock(mutex_);
            --waiting_;
        });
    }
    wake_.notify_one();
    return done.get();
}

AdminResponse AdminApi::summary(const AdminRequest& req) {
    DayRange range;
    for (auto [name, day] : {std::pair{"from", &range.from}, std::pair{"to", &range.to}}) {
        const std::string* v = param(req, name);
        if (!v) continue;
        *day = parseDay(*v);
        if (*day == 0) return AdminText(400, std::string(name) + " must be a yyyymmdd day");
    }
    if (range.from > range.to) return AdminText(400, "from is after to");
    std::string game;
    if (const std::string* g = param(req, "game")) {
        const bool ok = g->size() <= 16 && std::all_of(g->begin(), g->end(), [](char c) {
                            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                        });
        if (!ok) return AdminText(400, "game must be a game id");
        game = *g;
    }
    return onAdminThread([&] {
        AdminResponse r;
        r.body = SummaryJson(store_.summary(range, game));
        return r;
    });
}

AdminResponse AdminApi::preview(const AdminRequest& req) {
    return onAdminThread([&] {
        const std::vector<std::string> problems = CheckLevelText(req.body);
        const std::vector<Level> levels =
            req.body.size() <= kMaxLevelTextBytes ? load(req.body) : std::vector<Level>{};
        nlohmann::ordered_json out{{"ok", problems.empty()},
                                   {"problems", problems},
                                   {"digest", Store::Digest(req.body)},
                                   {"levelCount", levels.size()},
                                   {"levels", levelFigures(levels)},
                                   {"live", nullptr}};
        if (const std::optional<LevelSet> current = store_.currentLevelSet()) {
            const std::optional<LevelSet> live = store_.levelSet(current->version);
            const std::vector<Level> was = live ? load(live->text) : std::vector<Level>{};
            nlohmann::ordered_json changed = nlohmann::ordered_json::array();
            for (std::size_t i = 0; i < std::min(levels.size(), was.size()); ++i)
                if (!(levels[i] == was[i])) changed.push_back(i + 1);
            out["live"] = {{"version", current->version},
                           {"digest", current->digest},
                           {"levelCount", was.size()},
                           {"identical", current->digest == Store::Digest(req.body)},
                           {"changedLevels", changed},
                           {"addedLevels", levels.size() > was.size() ? levels.size() - was.size() : 0},
                           {"removedLevels", was.size() > levels.size() ? was.size() - levels.size() : 0}};
        }
        return json(200, out);
    });
}

AdminResponse AdminApi::publish(const AdminRequest& req) {
    const std::vector<std::string> problems = CheckLevelText(req.body);
    if (!problems.empty()) return json(422, {{"errors", problems}});
    return onAdminThread([&] {
        const PublishResult done = store_.publish(req.body, {req.clientAddress, req.adminSession});
        if (done.identical)
            return json(409, {{"error", "this text is identical to the live level set (version " +
                                            std::to_string(done.version) + "); nothing is published"},
                              {"version", done.version}});
        return json(200, {{"version", done.version}});
    });
}

AdminResponse AdminApi::rollback(const AdminRequest& req) {
    const std::string v = versionPath(req.path);
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
        return AdminText(404, "no such level set");
    const int version = std::stoi(v);
    return onAdminThread([&] {
        const std::optional<PublishResult> done =
            store_.rollback(version, {req.clientAddress, req.adminSession});
        if (!done) return AdminText(404, "no such level set");
        if (done->identical)
            return json(409,
                        {{"error", "version " + std::to_string(version) + " is the live level set already"},
                         {"version", done->version}});
        return json(200, {{"version", done->version}, {"rolledBackTo", version}});
    });
}

AdminResponse AdminApi::audit(const AdminRequest&) {
    return onAdminThread([&] {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const AuditEntry& e : store_.auditLog())
            out.push_back({{"at", e.at},
                           {"action", e.action},
                           {"version", e.version},
                           {"fromVersion", e.fromVersion},
                           {"digest", e.digest},
                           {"address", e.address},
                           {"session", e.session}});
        return json(200, out);
    });
}

}  // namespace server
