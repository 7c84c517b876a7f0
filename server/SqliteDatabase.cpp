#include "server/SqliteDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace server {
namespace {

// Statements are written with $N; SQLite's numbered form is ?N.
std::string toSqliteParams(std::string_view sql) {
    std::string out(sql);
    for (char& c : out)
        if (c == '$') c = '?';
    return out;
}

class SqliteConnection final : public Connection {
  public:
    SqliteConnection(const std::string& path, bool readOnly, bool syncFull = false, int cacheKb = 0) {
        const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                          SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError("cannot open the SQLite database " + path + ": " + why);
        }
        sqlite3_busy_timeout(db_, 10000);
        if (!readOnly) {
            script("PRAGMA journal_mode=WAL");
            // NORMAL: a commit is in the WAL file (the operating system's hands) before write()
            // returns, so a killed server loses nothing it acknowledged; FULL also syncs the WAL
            // to the disk at every commit, for machines that must survive a power cut too.
            script(syncFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        }
        script("PRAGMA foreign_keys=ON");
        // A fixed page cache per connection, so the server's memory does not grow with the data:
        // the writer's holds the hot end of the tables, readers (summary scans, level texts)
        // need little.
        const int kb = cacheKb > 0 ? cacheKb : readOnly ? 2000 : 8000;
        script("PRAGMA cache_size=-" + std::to_string(kb));
    }
    ~SqliteConnection() override {
        for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    SqlRows run(std::string_view sqlText, const std::vector<SqlValue>& params) override {
        sqlite3_stmt* stmt = prepare(sqlText);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            if (const auto* n = std::get_if<std::int64_t>(&params[i]))
                sqlite3_bind_int64(stmt, at, *n);
            else {
                const std::string& s = std::get<std::string>(params[i]);
                sqlite3_bind_text(stmt, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
        }
        SqlRows out;
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                const int n = sqlite3_column_count(stmt);
                std::vector<std::string> row;
                row.reserve(static_cast<std::size_t>(n));
                for (int c = 0; c < n; ++c) {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.emplace_back(
                        t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))) : "");
                }
                out.rows.push_back(std::move(row));
                continue;
            }
            if (rc == SQLITE_DONE) break;
            const std::string why = sqlite3_errmsg(db_);
            sqlite3_reset(stmt);
            throw DatabaseError("SQLite: " + why);
        }
        out.changes = sqlite3_changes64(db_);
        sqlite3_reset(stmt);
        return out;
    }

    void script(std::string_view sql) override {
        char* err = nullptr;
        const std::string text(sql);
        if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string why = err ? err : "unknown error";
            sqlite3_free(err);
            throw DatabaseError("SQLite: " + why);
        }
    }

    sqlite3* handle() const { return db_; }

  private:
    sqlite3_stmt* prepare(std::string_view sqlText) {
        auto it = cache_.find(std::string(sqlText));
        if (it != cache_.end()) return it->second;
        const std::string translated = toSqliteParams(sqlText);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, translated.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw DatabaseError(std::string("SQLite: ") + sqlite3_errmsg(db_));
        cache_.emplace(std::string(sqlText), stmt);
        return stmt;
    }

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

// A few read-only connections, which WAL lets run beside the writer; a read borrows one for its
// transaction.
class ReaderPool {
  public:
    ReaderPool(const std::string& path, int readers) {
        for (int i = 0; i < std::clamp(readers, 1, 4); ++i)
            readers_.push_back(std::make_unique<SqliteConnection>(path, true));
        for (auto& r : readers_) idle_.push_back(r.get());
    }

    void read(const std::function<void(Connection&)>& job) {
        Connection* c = nullptr;
        {
            std::unique_lock lock(readMutex_);
            readFree_.wait(lock, [this] { return !idle_.empty(); });
            c = idle_.back();
            idle_.pop_back();
        }
        try {
            c->script("BEGIN");
            job(*c);
            c->script("COMMIT");
        } catch (...) {
            try {
                c->script("ROLLBACK");
            } catch (...) {
            }
            giveBack(c);
            throw;
        }
        giveBack(c);
    }

  private:
    void giveBack(Connection* c) {
        {
            std::lock_guard lock(readMutex_);
            idle_.push_back(c);
        }
        readFree_.notify_one();
    }

    std::vector<std::unique_ptr<SqliteConnection>> readers_;
    std::mutex readMutex_;
    std::condition_variable readFree_;
    std::vector<Connection*> idle_;
};

// Reads only, for the admin side: its own connections to the file the server writes.
class SqliteReaders final : public Database {
  public:
    SqliteReaders(const std::string& path, int readers) : pool_(path, readers) {}
    Dialect dialect() const override { return Dialect::Sqlite; }
    void write(const std::function<void(Connection&)>&) override {
        throw DatabaseError("this database connection is for reads only");
    }
    void read(const std::function<void(Connection&)>& job) override { pool_.read(job); }

  private:
    ReaderPool pool_;
};

class SqliteDatabase final : public Database {
  public:
    SqliteDatabase(const std::string& path, int readers, bool syncFull)
        : writer_(path, false, syncFull), readers_(path, readers) {
        // Reads are rare (the level-data query, level texts): a few connections do.
        // Checkpoints move the WAL into the database file and sync it: done in the writer they
        // would stall a batch (and every reply waiting on it), so a thread of their own does them.
        writer_.script("PRAGMA wal_autocheckpoint=0");
        sqlite3_wal_hook(
            writer_.handle(),
            [](void* self, sqlite3*, const char*, int frames) {
                static_cast<SqliteDatabase*>(self)->walFrames_ = frames;
                return SQLITE_OK;
            },
            this);
        checkpointer_ =
            std::make_unique<SqliteConnection>(path, false, syncFull, 256);  // copies pages, keeps none
        thread_ = std::thread([this] { writerLoop(); });
        checkpointThread_ = std::thread([this] { checkpointLoop(); });
    }
    ~SqliteDatabase() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        checkpointWake_.notify_all();
        thread_.join();
        checkpointThread_.join();
        try {
            checkpointer_->script("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (...) {
        }
    }

    Dialect dialect() const override { return Dialect::Sqlite; }

    void write(const std::function<void(Connection&)>& job) override {
        Pending p{&job, {}};
        std::future<void> done = p.result.get_future();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) throw DatabaseError("the database is closing");
            queue_.push_back(&p);
        }
        wake_.notify_one();
        done.get();
    }

    void read(const std::function<void(Connection&)>& job) override { readers_.read(job); }

  private:
    struct Pending {
        const std::function<void(Connection&)>* job;
        std::promise<void> result;
    };

    void writerLoop() {
        for (;;) {
            std::deque<Pending*> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty() && stopping_) return;
                batch.swap(queue_);
            }
            runBatch(batch);
            // The background checkpoints copy the WAL into the database but cannot start it over
            // while commits keep coming. Past a bound the writer finishes the copy between two
            // batches (little is left by then), so the next commit starts the WAL from the top:
            // disk and memory stay flat however much is stored.
            if (walFrames_ > kWalFramesBound) {
                try {
                    writer_.script("PRAGMA wal_checkpoint(PASSIVE)");
                } catch (...) {
                }
                walFrames_ = 0;
            }
        }
    }

    void checkpointLoop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            checkpointWake_.wait_for(lock, std::chrono::milliseconds(100));
            if (stopping_) break;
            lock.unlock();
            try {
                checkpointer_->script("PRAGMA wal_checkpoint(PASSIVE)");
            } catch (...) {
                // Busy or failed: the next round tries again; the WAL keeps every commit meanwhile.
            }
            lock.lock();
        }
    }

    void runBatch(std::deque<Pending*>& batch) {
        std::vector<std::exception_ptr> failures(batch.size());
        try {
            writer_.run("BEGIN IMMEDIATE", {});
            for (std::size_t i = 0; i < batch.size(); ++i) {
                // Prepared once and reused: a batch runs these for every job.
                writer_.run("SAVEPOINT job", {});
                try {
                    (*batch[i]->job)(writer_);
                    writer_.run("RELEASE job", {});
                } catch (...) {
                    failures[i] = std::current_exception();
                    writer_.run("ROLLBACK TO job", {});
                    writer_.run("RELEASE job", {});
                }
            }
            writer_.run("COMMIT", {});
        } catch (...) {
            // The batch as a whole did not commit: every job in it fails.
            const std::exception_ptr e = std::current_exception();
            try {
                writer_.script("ROLLBACK");
            } catch (...) {
            }
            for (Pending* p : batch) p->result.set_exception(e);
            return;
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (failures[i])
                batch[i]->result.set_exception(failures[i]);
            else
                batch[i]->result.set_value();
        }
    }

    static constexpr int kWalFramesBound = 4000;  // pages (about 16 MB of WAL)

    SqliteConnection writer_;
    int walFrames_ = 0;  // WAL pages after the last commit (writer thread only)
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending*> queue_;
    bool stopping_ = false;
    std::thread thread_;
    std::unique_ptr<SqliteConnection> checkpointer_;
    std::condition_variable checkpointWake_;
    std::thread checkpointThread_;

    ReaderPool readers_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, int readers, bool syncFull) {
    return std::make_unique<SqliteDatabase>(path, readers, syncFull);
}

std::unique_ptr<Database> OpenSqliteReaders(const std::string& path, int readers) {
    return std::make_unique<SqliteReaders>(path, readers);
}

}  // namespace server
