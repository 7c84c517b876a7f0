// The web folder served at "/" as a static host serves a site: files only from inside it (no
// hidden files, no links leading out) with their types; the precompressed copy beside a file
// (name.br, name.gz) when the browser takes it; an ETag per copy and 304 for a matching
// If-None-Match; Cache-Control that makes the page, its script, the manifest and the service
// worker revalidate every time and keeps versioned files (?v=...) for a year; one byte range as
// 206, a list of ranges as the whole file; the page's icon as /favicon.ico when there is none.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/Http.h"

namespace server {

class StaticFiles {
  public:
    // `root` empty: nothing is served (every path is 404).
    explicit StaticFiles(const std::filesystem::path& root);
    bool enabled() const { return !root_.empty(); }
    const std::filesystem::path& root() const { return root_; }

    void serve(const HttpRequest& req, HttpResponse& res) const;

    static std::string MimeType(const std::filesystem::path& p);

    // Why `folder` must not be served (it holds a build's files, not a built site), or "".
    static std::string RefusalReason(const std::filesystem::path& folder);

  private:
    struct File {
        std::shared_ptr<const std::string> bytes;
        std::string etag;
        std::filesystem::file_time_type mtime;
        std::uintmax_t size = 0;
    };
    // The file inside the folder that `rel` names (links resolved), or empty.
    std::filesystem::path locate(const std::filesystem::path& rel) const;
    // The file's bytes and ETag, from memory while the file is unchanged; false if unreadable.
    bool load(const std::filesystem::path& real, File& out) const;

    std::filesystem::path root_;
    mutable std::mutex mutex_;
    mutable std::map<std::filesystem::path, File> cache_;
    mutable std::size_t cachedBytes_ = 0;
};

// Applies a "Range: bytes=..." header to a full body of `size` bytes: the one range asked for, or
// nothing (serve it whole) for no header, a list of ranges or a unit other than bytes. `status`
// becomes 206 (with first/last set) or 416 when the one range lies outside the body.
struct ByteRange {
    int status = 200;
    std::size_t first = 0, last = 0;  // inclusive
};
ByteRange ParseRange(const std::string& header, std::size_t size);

// The Content-Security-Policy of a game page: its own files, WebAssembly, and only the inline
// scripts and handlers the page itself holds (by digest); never framed.
std::string GamePagePolicy(std::string_view html);

}  // namespace server
