// The operators' JSON endpoints under /admin/api/, apart from the HTTP front end: each takes a
// plain request and gives a plain response, and runs on the admin side's own threads (and, through
// the store, its own database connections), so that the dashboard never takes a thread or a
// connection the game's requests are waiting for. The front end checks the admin's rights first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/Store.h"

namespace server {

struct AdminRequest {
    std::string method, path;
    std::map<std::string, std::string> query;  // decoded query parameters
    std::map<std::string, std::string> headers;
    std::string body;
    std::string clientAddress;
    std::string adminSession;  // which admin session (or "bearer token") made the request
};

struct AdminResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class AdminApi {
  public:
    explicit AdminApi(Store& store, int threads = 2);
    ~AdminApi();
    AdminApi(const AdminApi&) = delete;
    AdminApi& operator=(const AdminApi&) = delete;

    // GET /admin/api/summary?from=yyyymmdd&to=yyyymmdd&game=ID
    AdminResponse summary(const AdminRequest& req);
    // POST /admin/api/levelsets/preview with a level text: what it holds (levels, bars, red
    // blocks and holes by difficulty), what the checks find, and how it differs from the live set.
    // Changes nothing.
    AdminResponse preview(const AdminRequest& req);
    // POST /admin/api/levelsets with a level text: publishes it (422 with the checks' findings,
    // 409 when it is the live text already).
    AdminResponse publish(const AdminRequest& req);
    // POST /admin/api/levelsets/VERSION/rollback: that version's text becomes live again.
    AdminResponse rollback(const AdminRequest& req);
    // GET /admin/api/audit: every publish and rollback, newest first.
    AdminResponse audit(const AdminRequest& req);

  private:
    // Runs `f` on one of the admin threads and waits for its response; a storage failure is 503.
    AdminResponse onAdminThread(const std::function<AdminResponse()>& f);
    void loop();

    static constexpr int kMaxWaiting = 4;  // admin requests queued or running at once

    Store& store_;
    std::mutex mutex_;
    int waiting_ = 0;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// A plain-text response.
AdminResponse AdminText(int status, std::string body);

}  // namespace server
