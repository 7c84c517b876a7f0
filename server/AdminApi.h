// The operators' JSON endpoints for the figures and for publishing level sets: each is a handler
// of the dashboard listener's route table (ApiServer), over the transport-neutral request and
// reply. They run on that listener's own worker pool and read through the store's admin
// connections (or --read-db), so the dashboard never takes a worker or a connection the game's
// requests are waiting for. The caller has checked the admin's rights; a storage failure is
// thrown (the caller answers 503).
#pragma once

#include "server/Http.h"
#include "server/Store.h"

namespace server {

class AdminApi {
  public:
    explicit AdminApi(Store& store) : store_(store) {}

    // GET /admin/api/summary?from=yyyymmdd&to=yyyymmdd&game=ID
    void summary(const HttpRequest& req, HttpResponse& res, const Actor& who);
    // POST /admin/api/levelsets/preview with a level text: what it holds (levels, bars, red
    // blocks and holes by difficulty), what the checks find, and how it differs from the live set.
    // Changes nothing.
    void preview(const HttpRequest& req, HttpResponse& res, const Actor& who);
    // POST /admin/api/levelsets with a level text: publishes it (422 with the checks' findings,
    // 409 when it is the live text already).
    void publish(const HttpRequest& req, HttpResponse& res, const Actor& who);
    // POST /admin/api/levelsets/VERSION/rollback: that version's text becomes live again.
    void rollback(const HttpRequest& req, HttpResponse& res, const Actor& who);
    // GET /admin/api/audit: every publish and rollback, newest first.
    void audit(const HttpRequest& req, HttpResponse& res, const Actor& who);

  private:
    Store& store_;
};

}  // namespace server
