#include "server/Database.h"

#include <filesystem>

#include "server/PostgresDatabase.h"
#include "server/SqliteDatabase.h"

namespace server {

std::int64_t SqlRows::integer(std::size_t row, std::size_t col) const {
    if (row >= rows.size() || col >= rows[row].size() || rows[row][col].empty()) return 0;
    return std::stoll(rows[row][col]);
}

namespace {

bool isPostgres(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

std::string sqlitePath(const std::string& url, const std::string& dataDir) {
    std::string path;
    if (url.empty() || url == "sqlite:")
        path = (std::filesystem::path(dataDir) / "server.db").string();
    else if (url.rfind("sqlite:", 0) == 0)
        path = url.substr(7);
    else
        throw DatabaseError("unknown database URL " + RedactUrl(url) +
                            " (use sqlite:PATH or postgresql://USER@HOST:PORT/DB)");
    return path;
}

}  // namespace

std::unique_ptr<Database> OpenDatabase(const std::string& url, const std::string& dataDir, int connections,
                                       bool syncFull) {
    if (isPostgres(url)) return OpenPostgres(url, connections);
    return OpenSqlite(sqlitePath(url, dataDir), connections, syncFull);
}

std::unique_ptr<Database> OpenReadDatabase(const std::string& url, const std::string& dataDir,
                                           int connections) {
    if (isPostgres(url)) return OpenPostgres(url, connections);
    return OpenSqliteReaders(sqlitePath(url, dataDir), connections);
}

std::string RedactUrl(const std::string& url) {
    // scheme://user:password@host... -> scheme://user:***@host...
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const auto at = url.find('@', scheme + 3);
    if (at == std::string::npos) return url;
    const auto colon = url.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

}  // namespace server
