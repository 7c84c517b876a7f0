/*
 * Answers GET-style requests from a folder on disk. A request path is split and checked segment by
 * segment in serve(), turned into a real file by locate(), and swapped for a compressed sibling
 * when the client takes one. load() then supplies the bytes and digest from a cache shared by all
 * callers under one mutex, and the headers, a 304, a byte range or the whole body follow from
 * them. The paths locate() returns are canonical and lie under root_, and load() relies on that
 * because it checks nothing itself.
 */
#include "server/StaticFiles.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "server/Hex.h"

namespace fs = std::filesystem;

namespace server {

// A root that is empty, missing or not a directory leaves root_ empty, which makes enabled() false
// and serve() answer 404. The path is stored in canonical form because locate() compares it,
// component by component, with other canonical paths; a root kept with a link or ".." in it would
// match none of them.
StaticFiles::StaticFiles(const fs::path& root) {
    if (root.empty()) return;
    std::error_code ec;
    const fs::path real = fs::canonical(root, ec);
    if (!ec && fs::is_directory(real, ec)) root_ = real;
}

// Looks up the last extension only, case as written, so "app.js.br" is seen as ".br" and gets the
// fallback type. serve() therefore passes the uncompressed file's path. It also tests the result
// for the "text/html" prefix to decide which responses carry a page policy, so the HTML entries
// must keep that prefix.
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

// Malformed input leaves the default status 200, meaning the whole body. With size 1000,
// "bytes=0-99" gives 0 to 99, "bytes=900-" gives 900 to 999, "bytes=-100" also gives 900 to 999,
// and "bytes=2000-" gives 416.
ByteRange ParseRange(const std::string& header, std::size_t size) {
    ByteRange r;
    constexpr std::string_view kUnit = "bytes=";
    // An empty body has no last byte, so it must leave before size - 1 is computed below, which
    // would wrap around.
    if (header.rfind(kUnit, 0) != 0 || size == 0) return r;
    const std::string_view spec = std::string_view(header).substr(kUnit.size());
    if (spec.find(',') != std::string_view::npos) return r;  // several ranges: the whole body
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return r;
    auto num = [](std::string_view s, std::size_t& out) {
        // Nineteen digits always fit in 64 bits. The end check on the parse rejects trailing
        // characters, so "12x" is no number.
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
        // A suffix longer than the body means all of it: the last 500 bytes of a 200-byte body
        // start at 0, and the subtraction never goes below zero.
        first = n >= size ? 0 : size - n;
    } else {
        if (!num(a, first)) return r;
        if (!b.empty() && !num(b, last)) return r;
        // Tested only when an end was given. For "bytes=2000-" on 1000 bytes, last still holds 999
        // and would look reversed, yet the right answer is the 416 below.
        if (!b.empty() && last < first) return r;  // not a valid range: ignored
        if (first >= size) return ByteRange{416};
        last = std::min(last, size - 1);
    }
    return ByteRange{206, first, last};
}

// Returns a canonical path to a regular file, or an empty path for anything else, including lookup
// errors. An empty `rel` names the root itself and so leads to its index.html.
fs::path StaticFiles::locate(const fs::path& rel) const {
    std::error_code ec;
    fs::path file = root_ / rel;
    if (fs::is_directory(file, ec)) file /= "index.html";
    // Resolve links too: a link that leads out of the web folder is not followed.
    const fs::path real = fs::canonical(file, ec);
    if (ec || !fs::is_regular_file(real, ec)) return {};
    // Compares whole path components, not characters: with the root /srv/site, the file
    // /srv/site-old/a shares the text prefix but differs in its second component and is refused.
    // Only when the whole root was matched is the file inside.
    const auto [rootEnd, realIt] = std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
    if (rootEnd != root_.end()) return {};
    return real;
}

// An entry is reused while both size and modification time match the disk. The lock is held for
// the lookup and again for the insert, not during the read, so a slow disk does not hold up other
// requests; two threads may then read the same file, and the later one replaces the entry.
bool StaticFiles::load(const fs::path& real, File& out) const {
    std::error_code ec;
    const auto size = fs::file_size(real, ec);
    if (ec) return false;
    const auto mtime = fs::last_write_time(real, ec);
    if (ec) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = cache_.find(real);
        if (it != cache_.end() && it->second.size == size && it->second.mtime == mtime) {
            // Copies the shared pointer, not the content, so a response keeps its bytes alive even
            // if another thread empties the cache meanwhile.
            out = it->second;
            return true;
        }
    }
    std::ifstream in(real, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    if (!in && !in.eof()) return false;
    out.bytes = std::make_shared<const std::string>(body.str());
    out.size = out.bytes->size();
    out.mtime = mtime;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(out.bytes->data(), out.bytes->size(), md, &n, EVP_sha256(), nullptr);
    // The quotes are part of an ETag's syntax, and matchesEtag() compares with them included.
    // Since the tag comes from the content, a plain file and its compressed copy get different
    // ones.
    out.etag = "\"" + LowerHex(md, 12) + "\"";
    if (out.size != size) return true;  // changed while read: served, not kept
    // A site is a few megabytes; the bound keeps an odd folder from filling the memory.
    constexpr std::size_t kCacheBytes = 64 * 1024 * 1024;
    std::lock_guard<std::mutex> lock(mutex_);
    // There is no eviction by age: when the next file would pass the limit, everything goes and
    // the cache fills again from later requests.
    if (cachedBytes_ + out.size > kCacheBytes) {
        cache_.clear();
        cachedBytes_ = 0;
    }
    // A file that is larger than the whole limit is served but read again each time.
    if (out.size <= kCacheBytes) {
        auto& slot = cache_[real];
        // A new slot has size 0, so one formula covers both insert and replace: an entry that
        // grows from 100 to 150 bytes raises the total by 50.
        cachedBytes_ = cachedBytes_ - slot.size + out.size;
        slot = out;
    }
    return true;
}

namespace {

// Whether an Accept-Encoding header takes `coding` (named, and not with q=0).
bool accepts(const std::string& header, std::string_view coding) {
    std::size_t at = 0;
    while (at < header.size()) {
        const std::size_t end = std::min(header.find(',', at), header.size());
        std::string item = header.substr(at, end - at);
        at = end + 1;
        item.erase(0, item.find_first_not_of(" \t"));
        const auto semi = item.find(';');
        std::string name = item.substr(0, semi);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (name != coding) continue;
        if (semi == std::string::npos) return true;
        std::string params = item.substr(semi + 1);
        params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
        return !(params == "q=0" || params == "q=0.0" || params == "q=0.00" || params == "q=0.000");
    }
    return false;
}

// Whether If-None-Match names `etag` (or is "*").
bool matchesEtag(const std::string& header, const std::string& etag) {
    if (header.empty()) return false;
    std::size_t at = 0;
    while (at < header.size()) {
        const std::size_t end = std::min(header.find(',', at), header.size());
        std::string item = header.substr(at, end - at);
        at = end + 1;
        item.erase(0, item.find_first_not_of(" \t"));
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
        // If-None-Match uses weak comparison, so a W/ prefix, which a proxy may add, is dropped
        // before the tags are compared.
        if (item.rfind("W/", 0) == 0) item.erase(0, 2);
        if (item == "*" || item == etag) return true;
    }
    return false;
}

// Files a new build replaces under the same name, which the browser must ask about every time:
// the page, its script, the manifest, the build's file list and the service worker (a browser
// checks a service worker for updates on its own, and must see a new one at once).
bool revalidateAlways(const HttpRequest& req, const fs::path& real) {
    // Tests the resolved file, not the address, so "/" counts as its index.html. The name checks
    // come before the query is read, so a ?v= on the page or service worker does not make it
    // immutable.
    const std::string name = real.filename().string();
    const std::string ext = real.extension().string();
    if (ext == ".html" || name == "sw.js" || name == "page.js" || name == "build.json" ||
        ext == ".webmanifest")
        return true;
    // The game's own files are fetched under their build's version (?v=...): that address never
    // names other bytes, so it is kept. Asked for without a version, a file is revalidated.
    for (const auto& [k, v] : FormFields(req.query))
        if (k == "v" && !v.empty()) return false;
    return true;
}

// Content-Security-Policy wants digests in base64, not hex. The 32 bytes become 44 characters plus
// a terminating zero, which fits the buffer; the returned length leaves the zero out.
std::string base64Sha256(std::string_view text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr);
    unsigned char out[64];
    const int len = EVP_EncodeBlock(out, md, static_cast<int>(n));
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(len));
}

}  // namespace

std::string GamePagePolicy(std::string_view html) {
    // The page's own inline script blocks and event-handler attributes, by their digests: no
    // other inline script runs. The game's code compiles WebAssembly; everything else is its own.
    std::string hashes;
    for (std::size_t at = html.find("<script"); at != std::string_view::npos;
         at = html.find("<script", at + 1)) {
        const auto tagEnd = html.find('>', at);
        if (tagEnd == std::string_view::npos) break;
        // Scripts with a src are covered by 'self' and need no digest.
        if (html.substr(at, tagEnd - at).find(" src=") != std::string_view::npos) continue;
        const auto close = html.find("</script>", tagEnd);
        if (close == std::string_view::npos) break;
        // The browser hashes the exact text between the tags, so spaces and line breaks must stay
        // in: trimming here would block the script.
        hashes += " 'sha256-" + base64Sha256(html.substr(tagEnd + 1, close - tagEnd - 1)) + "'";
    }
    bool handlers = false;
    for (std::size_t at = html.find(" on"); at != std::string_view::npos; at = html.find(" on", at + 1)) {
        std::size_t name = at + 3;
        while (name < html.size() && std::isalpha(static_cast<unsigned char>(html[name]))) ++name;
        // Keeps only letters followed directly by =" after " on". In ` onclick="go()"` the name
        // ends after "click" and go() is hashed, while the words " on page" in running text are
        // passed over.
        if (name == at + 3 || html.substr(name, 2) != "=\"") continue;
        const auto end = html.find('"', name + 2);
        if (end == std::string_view::npos) break;
        hashes += " 'sha256-" + base64Sha256(html.substr(name + 2, end - name - 2)) + "'";
        handlers = true;
    }
    // Browsers apply digests to event-handler attributes only when 'unsafe-hashes' is present, so
    // it is added just for pages that have handlers. 'wasm-unsafe-eval' permits compiling
    // WebAssembly without permitting eval of script text.
    return std::string("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'") +
           (handlers ? " 'unsafe-hashes'" : "") + hashes +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self'; "
           "worker-src 'self'; manifest-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

// The first marker found is the one named. A marker that cannot be checked counts as absent,
// because the error code is not looked at.
std::string StaticFiles::RefusalReason(const fs::path& folder) {
    std::error_code ec;
    for (const char* marker : {"CMakeCache.txt", "build.ninja", "Makefile"})
        if (fs::exists(folder / marker, ec))
            return folder.string() + " holds a build's files (" + marker +
                   "), not a built site: serve its site/ folder instead (for the web build, build-web/site)";
    return {};
}

void StaticFiles::serve(const HttpRequest& req, HttpResponse& res) const {
    if (root_.empty()) return res.reply(404, "not found");
    const std::string& path = req.path;  // percent-decoded
    // A zero byte would end the name early in system calls, and a backslash separates folders on
    // some platforms, which would get past the split at "/" below.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
        path.find('\\') != std::string::npos)
        return res.reply(400, "bad path");
    fs::path rel;
    std::stringstream parts(path.substr(1));
    for (std::string seg; std::getline(parts, seg, '/');) {
        // Empty and "." segments vanish, so "/a//./b" and "/a/b" name the same file, and "/"
        // leaves `rel` empty.
        if (seg.empty() || seg == ".") continue;
        if (seg == ".." || seg[0] == '.') return res.reply(404, "not found");  // no hidden files either
        rel /= seg;
    }
    fs::path real = locate(rel);
    // Browsers ask for /favicon.ico whatever the page names: the page's icon answers.
    if (real.empty() && rel == "favicon.ico") real = locate("icon-192.png");
    if (real.empty()) return res.reply(404, "not found");

    // The precompressed copy the browser takes, best first; a range is served from the file itself.
    const bool ranged = req.hasHeader("Range");
    const std::string acceptEncoding = req.header("Accept-Encoding");
    fs::path chosen = real;
    std::string coding;
    bool compressedCopies = false;
    for (const auto& [suffix, name] : {std::pair{".br", "br"}, std::pair{".gz", "gzip"}}) {
        // The copy goes through locate() as well, so a compressed sibling that is a link out of
        // the folder is not used.
        fs::path copy = locate(fs::relative(real, root_).string() + suffix);
        if (copy.empty()) continue;
        compressedCopies = true;
        // The first accepted suffix wins and later ones no longer replace it, but the loop still
        // looks for them because compressedCopies must be known for Vary. A Range header keeps the
        // plain file, since its offsets count uncompressed bytes.
        if (coding.empty() && !ranged && accepts(acceptEncoding, name)) {
            chosen = copy;
            coding = name;
        }
    }
    File file;
    if (!load(chosen, file)) return res.reply(500, "read error");

    res.status = 200;
    res.set("Content-Type", MimeType(real));
    res.set("ETag", file.etag);
    res.set("Cache-Control",
            revalidateAlways(req, real) ? "no-cache" : "public, max-age=31536000, immutable");
    // Sent even when the plain file was chosen; otherwise a shared cache could hand one client's
    // variant to a client that asked for another.
    if (compressedCopies) res.set("Vary", "Accept-Encoding");
    if (!coding.empty()) res.set("Content-Encoding", coding);
    res.set("X-Content-Type-Options", "nosniff");
    // Comes after the caching headers so that a 304 carries them too, and before the range
    // handling, so a matching tag wins over a Range.
    if (matchesEtag(req.header("If-None-Match"), file.etag)) {
        res.status = 304;
        return;
    }
    const std::string& bytes = *file.bytes;
    if (MimeType(real).rfind("text/html", 0) == 0) {
        // The policy is read from the page itself (its compressed copy holds the same page).
        File page;
        if (chosen == real || load(real, page))
            res.set("Content-Security-Policy", GamePagePolicy(chosen == real ? bytes : *page.bytes));
        res.set("X-Frame-Options", "DENY");
    }
    if (coding.empty()) res.set("Accept-Ranges", "bytes");
    const ByteRange range = coding.empty() ? ParseRange(req.header("Range"), bytes.size()) : ByteRange{};
    if (range.status == 416) {
        res.set("Content-Range", "bytes */" + std::to_string(bytes.size()));
        res.reply(416, "range not satisfiable");
    } else if (range.status == 206) {
        res.set("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                     "/" + std::to_string(bytes.size()));
        res.status = 206;
        // Both ends are inclusive, hence the + 1: 0 to 99 is 100 bytes, announced as "bytes
        // 0-99/1000".
        res.body = bytes.substr(range.first, range.last - range.first + 1);
    } else {
        res.body = bytes;
    }
}

}  // namespace server
