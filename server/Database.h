// The one storage interface the server talks to, with two drivers behind it (SQLite embedded,
// PostgreSQL over libpq). Every statement is written once, with numbered parameters $1, $2, ...,
// and values always travel as bound parameters: no request text is ever pasted into SQL.
//
// A write job runs inside a transaction and write() returns only once that transaction is
// committed (so a reply sent after it may promise durability); a job that throws is rolled back
// alone. A read job sees committed data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace server {

using SqlValue = std::variant<std::int64_t, std::string>;

struct SqlRows {
    std::vector<std::vector<std::string>> rows;  // text form of every column; NULL reads as ""
    std::int64_t changes = 0;                    // rows changed by an INSERT/UPDATE/DELETE

    bool empty() const { return rows.empty(); }
    std::int64_t integer(std::size_t row, std::size_t col) const;
};

// One statement and its parameters, for runAll().
struct Statement {
    std::string sql;
    std::vector<SqlValue> params;
};

// A database error (connection lost, constraint broken, disk full...). The message is for the
// server's log; it never carries parameter values.
struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Connection {
  public:
    virtual ~Connection() = default;
    // Runs one statement with its parameters bound in order ($1 is params[0]).
    virtual SqlRows run(std::string_view sql, const std::vector<SqlValue>& params = {}) = 0;
    // Runs a script of statements without parameters (schema migrations only).
    virtual void script(std::string_view sql) = 0;
    // Runs the statements in order and returns their results in order. A driver may send them
    // all before reading any reply (one round trip); a statement sees what the earlier ones did.
    // Throws at the first failing statement; what ran before it is left to the transaction.
    virtual std::vector<SqlRows> runAll(const std::vector<Statement>& list) {
        std::vector<SqlRows> out;
        out.reserve(list.size());
        for (const Statement& s : list) out.push_back(run(s.sql, s.params));
        return out;
    }
    // runAll() for the last statements of a write: a driver may send the COMMIT with them. The
    // write still returns only once the commit is done; nothing may run after this call.
    virtual std::vector<SqlRows> runAllAndCommit(const std::vector<Statement>& list) { return runAll(list); }
};

enum class Dialect { Sqlite, Postgres };

class Database {
  public:
    virtual ~Database() = default;
    virtual Dialect dialect() const = 0;
    // Runs `job` in a transaction; returns once it is committed. Throws what the job threw (after
    // rolling it back) or a DatabaseError when the commit itself failed.
    virtual void write(const std::function<void(Connection&)>& job) = 0;
    // Runs `job` on a connection that sees every committed write.
    virtual void read(const std::function<void(Connection&)>& job) = 0;
    // One statement as a write of its own, committed on return. The default wraps it in write();
    // a driver may send it in one round trip instead of three.
    virtual SqlRows writeOne(std::string_view sql, const std::vector<SqlValue>& params) {
        SqlRows out;
        write([&](Connection& c) { out = c.run(sql, params); });
        return out;
    }
};

// Opens the database a setting names: "" or "sqlite:" (the file server.db in dataDir),
// "sqlite:PATH", or "postgresql://..." / "postgres://...". Throws DatabaseError with a message
// fit for an operator (no password) when it cannot be opened. `syncFull`: SQLite syncs every
// commit to the disk (PostgreSQL follows its own synchronous_commit setting).
std::unique_ptr<Database> OpenDatabase(const std::string& url, const std::string& dataDir, int connections,
                                       bool syncFull = false);

// A database for reads only, as OpenDatabase names it (a PostgreSQL replica, or the same database
// on connections of its own); its write() may fail.
std::unique_ptr<Database> OpenReadDatabase(const std::string& url, const std::string& dataDir,
                                           int connections);

// The URL with any password replaced by "***", for messages.
std::string RedactUrl(const std::string& url);

}  // namespace server
