// The driver for PostgreSQL over libpq: a fixed pool of connections, each request borrowing one.
// A write is BEGIN, the job, COMMIT; a lost connection is reset and the job reported failed (the
// caller answers with an error, so nothing unacknowledged is promised).
#pragma once

#include <memory>
#include <string>

#include "server/Database.h"

namespace server {

std::unique_ptr<Database> OpenPostgres(const std::string& url, int connections);

}  // namespace server
