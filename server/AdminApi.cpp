#include "server/AdminApi.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <iostream>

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
        jobs_.emplace_back([&task] { task(); });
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

}  // namespace server
