// The web folder served at "/": files only from inside it (no hidden files, no links leading
// out), with their types; a single byte range is served as 206, a list of ranges as the whole file.
#pragma once

#include <filesystem>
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

  private:
    std::filesystem::path root_;
};

// Applies a "Range: bytes=..." header to a full body of `size` bytes: the one range asked for, or
// nothing (serve it whole) for no header, a list of ranges or a unit other than bytes. `status`
// becomes 206 (with first/last set) or 416 when the one range lies outside the body.
struct ByteRange {
    int status = 200;
    std::size_t first = 0, last = 0;  // inclusive
};
ByteRange ParseRange(const std::string& header, std::size_t size);

}  // namespace server
