#include "server/StaticFiles.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace server {

StaticFiles::StaticFiles(const fs::path& root) {
    if (root.empty()) return;
    std::error_code ec;
    const fs::path real = fs::canonical(root, ec);
    if (!ec && fs::is_directory(real, ec)) root_ = real;
}

std::string StaticFiles::MimeType(const fs::path& p) {
    static const std::map<std::string, std::string> kTypes = {{".html", "text/html; charset=utf-8"},
                                                              {".htm", "text/html; charset=utf-8"},
                                                              {".js", "text/javascript; charset=utf-8"},
                                                              {".mjs", "text/javascript; charset=utf-8"},
                                                              {".wasm", "application/wasm"},
                                                              {".css", "text/css; charset=utf-8"},
                                                              {".json", "application/json"},
                                                              {".webmanifest", "application/manifest+json"},
                                                              {".png", "image/png"},
                                                              {".svg", "image/svg+xml"},
                                                              {".ico", "image/x-icon"},
                                                              {".txt", "text/plain; charset=utf-8"},
                                                              {".data", "application/octet-stream"},
                                                              {".ttf", "font/ttf"}};
    auto it = kTypes.find(p.extension().string());
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

ByteRange ParseRange(const std::string& header, std::size_t size) {
    ByteRange r;
    constexpr std::string_view kUnit = "bytes=";
    if (header.rfind(kUnit, 0) != 0 || size == 0) return r;
    const std::string_view spec = std::string_view(header).substr(kUnit.size());
    if (spec.find(',') != std::string_view::npos) return r;  // several ranges: the whole body
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return r;
    auto num = [](std::string_view s, std::size_t& out) {
        if (s.empty() || s.size() > 19) return false;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return ec == std::errc() && end == s.data() + s.size();
    };
    const std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
    std::size_t first = 0, last = size - 1;
    if (a.empty()) {  // the last N bytes
        std::size_t n = 0;
        if (!num(b, n)) return r;
        if (n == 0) return ByteRange{416};
        first = n >= size ? 0 : size - n;
    } else {
        if (!num(a, first)) return r;
        if (!b.empty() && !num(b, last)) return r;
        if (!b.empty() && last < first) return r;  // not a valid range: ignored
        if (first >= size) return ByteRange{416};
        last = std::min(last, size - 1);
    }
    return ByteRange{206, first, last};
}

void StaticFiles::serve(const HttpRequest& req, HttpResponse& res) const {
    if (root_.empty()) return res.reply(404, "not found");
    const std::string& path = req.path;  // percent-decoded
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
        path.find('\\') != std::string::npos)
        return res.reply(400, "bad path");
    fs::path rel;
    std::stringstream parts(path.substr(1));
    for (std::string seg; std::getline(parts, seg, '/');) {
        if (seg.empty() || seg == ".") continue;
        if (seg == ".." || seg[0] == '.') return res.reply(404, "not found");  // no hidden files either
        rel /= seg;
    }
    std::error_code ec;
    fs::path file = root_ / rel;
    if (fs::is_directory(file, ec)) file /= "index.html";
    // Resolve links too: a link that leads out of the web folder is not followed.
    const fs::path real = fs::canonical(file, ec);
    if (ec || !fs::is_regular_file(real, ec)) return res.reply(404, "not found");
    const auto [rootEnd, realIt] = std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
    if (rootEnd != root_.end()) return res.reply(404, "not found");
    std::ifstream in(real, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    if (!in && !in.eof()) return res.reply(500, "read error");
    res.reply(200, body.str(), MimeType(real).c_str());
    res.set("Accept-Ranges", "bytes");
    const ByteRange range = ParseRange(req.header("Range"), res.body.size());
    if (range.status == 416) {
        res.set("Content-Range", "bytes */" + std::to_string(res.body.size()));
        res.reply(416, "range not satisfiable");
    } else if (range.status == 206) {
        res.set("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                     std::to_string(res.body.size()));
        res.status = 206;
        res.body = res.body.substr(range.first, range.last - range.first + 1);
    }
}

}  // namespace server
