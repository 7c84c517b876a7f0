/*
 * Runs SQL jobs against PostgreSQL through libpq, each job having one connection to itself until
 * it ends. withConnection() lends the connection and, when the job throws, calls recover() on it
 * before it goes back on the idle list. A write only notes that BEGIN is owed: the first statement
 * sends it, and finish() commits unless the last batch already did. Statements are prepared once
 * per session and found again by parameter types and SQL. take() turns a libpq result into rows or
 * a DatabaseError and frees it either way.
 */
#include "server/PostgresDatabase.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace server {
namespace {

constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;

// libpq ends its messages with a newline, trimmed here so that the text can sit inside a longer
// message. A null connection means libpq could not even allocate one.
std::string lastError(PGconn* c) {
    std::string s = c ? PQerrorMessage(c) : "out of memory";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

class PgConnection final : public Connection {
  public:
    explicit PgConnection(const std::string& url) {
        conn_ = PQconnectdb(url.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The message belongs to the connection, so it is copied before PQfinish() frees it.
            // The destructor does not run for a constructor that throws, hence the PQfinish()
            // here.
            const std::string why = lastError(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            throw DatabaseError("cannot connect to PostgreSQL at " + RedactUrl(url) + ": " + why);
        }
        // Server notices (e.g. "relation already exists, skipping") are not the server's log.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
    }
    ~PgConnection() override { PQfinish(conn_); }

    SqlRows run(std::string_view sql, const std::vector<SqlValue>& params) override {
        beginNow();
        const std::string& name = prepared(sql, params);
        // Comes after beginNow(), so the owed BEGIN is sent before the statement itself. With none
        // owed and no transaction open, as in writeOne(), the statement commits by itself.
        const Bound b(params);
        return take(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), b.values.data(),
                                   nullptr, nullptr, 0));
    }

    // Every statement goes out before the first reply is read: a group of reports costs one round
    // trip instead of one per statement.
    std::vector<SqlRows> runAll(const std::vector<Statement>& list) override { return pipeline(list, false); }

    // The transaction's COMMIT goes in the same round trip as its last statements.
    std::vector<SqlRows> runAllAndCommit(const std::vector<Statement>& list) override {
        return pipeline(list, true);
    }

    void script(std::string_view sql) override {
        beginNow();
        const std::string statement(sql);
        take(PQexec(conn_, statement.c_str()));
    }

    // A write's BEGIN waits for its first statement and goes with it; finish() then commits,
    // unless the COMMIT already went with the last statements (or nothing ran at all).
    void beginLater() {
        beginPending_ = true;
        committed_ = false;
    }
    void finish() {
        // BEGIN still owed means the job ran no statement, so the server has no transaction to
        // commit.
        if (beginPending_) {
            beginPending_ = false;
            return;
        }
        if (!committed_) take(PQexec(conn_, "COMMIT"));
        committed_ = false;
    }

    // After a failure: a broken connection is reset so the next borrower gets a working one.
    void recover() {
        // Both flags describe the failed job's transaction; left set, they would leak into the
        // next borrower's.
        beginPending_ = committed_ = false;
        // PQexec() is refused in pipeline mode, so the mode has to end before the ROLLBACK below.
        if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) PQexitPipelineMode(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) {
            PQreset(conn_);
            prepared_.clear();  // a new session knows none of them
            return;
        }
        // The result is cleared unchecked: take() could throw here and replace the error that
        // withConnection() is about to pass on.
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
    }

  private:
    void beginNow() {
        if (!beginPending_) return;
        beginPending_ = false;
        take(PQexec(conn_, "BEGIN"));
    }

    // Sends the list as one pipeline, with BEGIN in front if it is owed and COMMIT behind if
    // asked. Two statements with both make four entries and four results; the first and last are
    // dropped, so the caller gets two, matching its own list.
    std::vector<SqlRows> pipeline(const std::vector<Statement>& given, bool commit) {
        const bool begin = beginPending_;
        const std::vector<Statement>* listPtr = &given;
        std::vector<Statement> withControl;
        if (begin || commit) {
            if (begin) withControl.push_back({"BEGIN", {}});
            withControl.insert(withControl.end(), given.begin(), given.end());
            if (commit) withControl.push_back({"COMMIT", {}});
            listPtr = &withControl;
        }
        const std::vector<Statement>& list = *listPtr;
        std::vector<const std::string*> names;
        names.reserve(list.size());
        // Preparing waits for a reply of its own, which pipeline mode does not allow, so all of it
        // happens before entering that mode. The pointers stay good while prepared_ grows, because
        // an unordered_map does not move its elements.
        for (const Statement& st : list) names.push_back(&prepared(st.sql, st.params));
        if (PQenterPipelineMode(conn_) != 1) throw DatabaseError("PostgreSQL: " + lastError(conn_));
        std::vector<Bound> bound;
        bound.reserve(list.size());
        bool sent = true;
        for (std::size_t i = 0; i < list.size() && sent; ++i) {
            bound.emplace_back(list[i].params);
            sent = PQsendQueryPrepared(conn_, names[i]->c_str(), static_cast<int>(list[i].params.size()),
                                       bound.back().values.data(), nullptr, nullptr, 0) == 1;
        }
        if (!sent || PQpipelineSync(conn_) != 1) {
            const std::string why = lastError(conn_);
            PQexitPipelineMode(conn_);
            throw DatabaseError("PostgreSQL: " + why);
        }
        std::vector<SqlRows> out;
        out.reserve(list.size());
        std::string failure;
        // Replies come in the order sent. After a failure the loop keeps reading, since the
        // replies still queued must be consumed before pipeline mode can end.
        for (std::size_t i = 0; i < list.size(); ++i) {
            PGresult* r = PQgetResult(conn_);
            if (!r) {  // the connection broke: no more replies will come
                failure = lastError(conn_);
                break;
            }
            // libpq closes each statement's results with a null, which must be read before the
            // next statement's results can be fetched.
            for (PGresult* extra = PQgetResult(conn_); extra; extra = PQgetResult(conn_)) PQclear(extra);
            // Once a statement fails, the server skips those behind it up to the sync and reports
            // them as aborted. The first failure is the one kept, as it names the real cause.
            if (!failure.empty() || PQresultStatus(r) == PGRES_PIPELINE_ABORTED) {
                PQclear(r);
                continue;
            }
            try {
                out.push_back(take(r));
            } catch (const DatabaseError& e) {
                failure = e.what();
            }
        }
        // The sync point has a result of its own, and PQexitPipelineMode() fails while it is
        // unread.
        if (PGresult* sync = PQgetResult(conn_)) PQclear(sync);
        PQexitPipelineMode(conn_);
        beginPending_ = false;
        if (!failure.empty())
            throw DatabaseError(failure.rfind("PostgreSQL: ", 0) == 0 ? failure : "PostgreSQL: " + failure);
        // Tells finish() that the COMMIT has gone. The COMMIT's empty result is last in the list
        // and BEGIN's is first.
        if (commit) {
            committed_ = true;
            out.pop_back();
        }
        if (begin) out.erase(out.begin());
        return out;
    }

    // Parameter values in libpq's text form.
    struct Bound {
        std::vector<std::string> text;
        std::vector<const char*> values;
        // Both vectors get their full size at once: if `text` grew later, its strings would move
        // and pointers in `values` to short ones would dangle. A Bound must outlive the libpq call
        // that reads it.
        explicit Bound(const std::vector<SqlValue>& params) : text(params.size()), values(params.size()) {
            for (std::size_t i = 0; i < params.size(); ++i) {
                if (const auto* n = std::get_if<std::int64_t>(&params[i]))
                    text[i] = std::to_string(*n);
                else
                    text[i] = std::get<std::string>(params[i]);
                values[i] = text[i].c_str();
            }
        }
    };

    // The name of this statement prepared on this connection (parsed and planned once); the
    // parameter types (a number travels as int8, text as text) are part of what is prepared.
    const std::string& prepared(std::string_view sql, const std::vector<SqlValue>& params) {
        // The key is one letter per parameter, a newline, then the SQL: a number and a text give
        // "it\n" plus the statement. The same SQL with other parameter types is thus prepared
        // separately.
        std::string key;
        key.reserve(params.size() + 1 + sql.size());
        for (const SqlValue& v : params) key += std::holds_alternative<std::int64_t>(v) ? 'i' : 't';
        key += '\n';
        key += sql;
        if (auto it = prepared_.find(key); it != prepared_.end()) return it->second;
        std::vector<Oid> types;
        types.reserve(params.size());
        for (const SqlValue& v : params)
            types.push_back(std::holds_alternative<std::int64_t>(v) ? kInt8Oid : kTextOid);
        // Names run s1, s2 and so on. Entries are never removed singly, only all together with the
        // session, so a name is not used twice in one session.
        std::string name = "s" + std::to_string(prepared_.size() + 1);
        const std::string statement(sql);
        take(
            PQprepare(conn_, name.c_str(), statement.c_str(), static_cast<int>(params.size()), types.data()));
        return prepared_.emplace(std::move(key), std::move(name)).first->second;
    }

    // Takes ownership of `r`. A null result counts as a failure, and its reason is then read from
    // the connection.
    SqlRows take(PGresult* r) {
        const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            std::string why = r ? PQresultErrorMessage(r) : lastError(conn_);
            while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
            PQclear(r);
            throw DatabaseError("PostgreSQL: " + why);
        }
        SqlRows out;
        const int rows = PQntuples(r), cols = PQnfields(r);
        out.rows.reserve(static_cast<std::size_t>(rows));
        // Values are copied by length, before PQclear() frees them. An SQL NULL comes out as an
        // empty string.
        for (int i = 0; i < rows; ++i) {
            std::vector<std::string> row;
            row.reserve(static_cast<std::size_t>(cols));
            for (int c = 0; c < cols; ++c)
                row.emplace_back(PQgetvalue(r, i, c), static_cast<std::size_t>(PQgetlength(r, i, c)));
            out.rows.push_back(std::move(row));
        }
        // The count arrives as text and is empty for commands that have none, such as BEGIN; those
        // report 0 changes.
        const char* changed = PQcmdTuples(r);
        out.changes = changed && *changed ? std::stoll(changed) : 0;
        PQclear(r);
        return out;
    }

    PGconn* conn_ = nullptr;
    // beginPending_: a write has started but its BEGIN is not sent. committed_: the COMMIT went
    // with a pipeline, so finish() must not send another.
    bool beginPending_ = false, committed_ = false;
    std::unordered_map<std::string, std::string> prepared_;  // parameter types + SQL -> statement name
};

class PostgresDatabase final : public Database {
  public:
    PostgresDatabase(const std::string& url, int connections) {
        // At least one connection is opened, whatever the setting. All are opened here, so an
        // unreachable server makes the constructor throw.
        for (int i = 0; i < std::max(1, connections); ++i)
            pool_.push_back(std::make_unique<PgConnection>(url));
        for (auto& c : pool_) idle_.push_back(c.get());
    }

    Dialect dialect() const override { return Dialect::Postgres; }

    void write(const std::function<void(Connection&)>& job) override {
        withConnection([&](PgConnection& c) {
            c.beginLater();
            job(c);
            c.finish();
        });
    }

    void read(const std::function<void(Connection&)>& job) override {
        withConnection([&](PgConnection& c) {
            c.script("BEGIN READ ONLY");
            job(c);
            c.script("COMMIT");
        });
    }

    // A single statement commits by itself (autocommit): no BEGIN and COMMIT round trips.
    SqlRows writeOne(std::string_view sql, const std::vector<SqlValue>& params) override {
        SqlRows out;
        withConnection([&](PgConnection& c) { out = c.run(sql, params); });
        return out;
    }

  private:
    // Waits without a time limit for an idle connection. A job must work through the Connection it
    // is given: calling back into the database would wait for a second one while holding the
    // first.
    template <class F>
    void withConnection(F&& f) {
        PgConnection* c = nullptr;
        {
            std::unique_lock lock(mutex_);
            free_.wait(lock, [this] { return !idle_.empty(); });
            c = idle_.back();
            idle_.pop_back();
        }
        try {
            f(*c);
        } catch (...) {
            // Must come before giveBack(), after which another thread may already be using the
            // connection.
            c->recover();
            giveBack(c);
            throw;
        }
        giveBack(c);
    }

    void giveBack(PgConnection* c) {
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(c);
        }
        free_.notify_one();
    }

    // Owns the connections and keeps its size after construction; idle_ only points into it and is
    // guarded by mutex_.
    std::vector<std::unique_ptr<PgConnection>> pool_;
    std::mutex mutex_;
    std::condition_variable free_;
    std::vector<PgConnection*> idle_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& url, int connections) {
    return std::make_unique<PostgresDatabase>(url, connections);
}

}  // namespace server
