// The embedded driver: one SQLite file in WAL mode. Writes go through one writer thread that
// gathers the jobs waiting at that moment into one transaction (group commit): each job runs in a
// savepoint of its own, the batch commits once, and only then are the waiting callers released.
// `syncFull` also syncs the journal to the disk at every commit (power-cut safe, much slower). Reads use a
// small pool of read-only connections, which WAL lets run beside the writer.
#pragma once

#include <memory>
#include <string>

#include "server/Database.h"

namespace server {

std::unique_ptr<Database> OpenSqlite(const std::string& path, int readers, bool syncFull = false);
// Read-only connections to a database file that another Database (or process) writes.
std::unique_ptr<Database> OpenSqliteReaders(const std::string& path, int readers);

}  // namespace server
