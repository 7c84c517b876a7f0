/*
 * Stores each value as one file named after its key, in a folder held open as dirFd_ until the
 * store is destroyed. A save checks the key, turns the value into text through StoredForm and
 * passes it to saveText, which replaces the file atomically. A load runs the other way through
 * loadValue: check, readText, decode, with the caller's default for a missing key or a failure. A
 * store whose folder could not be opened still takes calls: saves return false and loads give the
 * default.
 */
#include "platform/storage/SaveStore.h"

#include "platform/storage/WritePersistence.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/core/Log.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/StoredForm.h"

namespace bd {

namespace {

// A stored file larger than this is not read; the values the game keeps are a few kilobytes.
constexpr off_t kMaxFileBytes = 64 * 1024 * 1024;
// Agrees with writeFileAtomicallyAt, whose 256-byte buffer must hold the name and its closing NUL:
// 255 bytes pass in both places, 256 in neither.
constexpr std::size_t kMaxKeyBytes = 255;  // the longest file name the usual file systems take

// The key for a log line: quoted, with control bytes shown as \xNN so a line stays one line.
std::string logName(std::string_view key) {
    std::string out = "\"";
    for (const char c : key) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes;
        // as unsigned they are left as they are, so UTF-8 keys stay readable. Quote and backslash
        // are escaped too, so the end of the key is unmistakable: a"b becomes "a\x22b".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string errorText(int err) {
    return std::generic_category().message(err);
}

// Closes the descriptor on every way out of a scope, early returns and exceptions included.
// Copying is off because two owners would close the same number twice, the second time perhaps
// hitting a file opened since.
class FdCloser {
  public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

  private:
    int fd_;
};

// Gives the first rule the key breaks, or an empty view for a usable key. The views point at
// string literals, so they stay valid after the return.
std::string_view keyProblem(std::string_view key) {
    if (key.empty()) return "the key is empty";
    if (key.size() > kMaxKeyBytes) return "the key is longer than 255 bytes";
    if (key == "." || key == "..") return "the key names a folder";
    // The length 3 is spelled out because a view made from the bare literal would stop at the NUL
    // and search for the two slashes only.
    if (key.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return "the key holds '/', '\\' or NUL";
    // A value stored under such a name would be taken for a leftover by removeStaleTemps and
    // deleted the next time a store opens the folder.
    if (key.substr(0, SaveStore::kTempPrefix.size()) == SaveStore::kTempPrefix)
        return "the key starts like a temporary file name";
    return {};
}

}  // namespace

// Failures are logged rather than thrown, and the object is built all the same; the other methods
// find out by testing dirFd_ for a negative value.
SaveStore::SaveStore(std::filesystem::path folder) : folder_(std::move(folder)) {
    const std::string where = logName(folder_.string());
    if (folder_.empty()) {
        Log::error("SaveStore: no save folder given; nothing will be saved");
        return;
    }
    std::error_code ec;
    // A folder that is already there is not an error, so only a real failure sets ec.
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        Log::error("SaveStore: cannot create the save folder " + where + ": " + ec.message() +
                   "; nothing will be saved");
        return;
    }
    // Later calls name files relative to this descriptor, so they keep reaching the same folder
    // even if the working directory changes or the folder is renamed.
    dirFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        Log::error("SaveStore: cannot open the save folder " + where + ": " + errorText(errno) +
                   "; nothing will be saved");
        return;
    }
    removeStaleTemps();
}

SaveStore::~SaveStore() {
    if (dirFd_ >= 0) ::close(dirFd_);
}

bool SaveStore::isValidKey(std::string_view key) {
    return keyProblem(key).empty();
}

// The logging form of isValidKey, for the calls that are about to use the key as a file name.
bool SaveStore::checkKey(std::string_view key) const {
    const std::string_view problem = keyProblem(key);
    if (problem.empty()) return true;
    Log::error("SaveStore: refused key " + logName(key) + ": " + std::string(problem));
    return false;
}

// ---- saving -------------------------------------------------------------------------------------

bool SaveStore::saveInt(std::string_view key, int value) {
    if (!checkKey(key)) return false;
    return saveText(key, "int", StoredForm::encodeInt(value));
}

bool SaveStore::saveFloat(std::string_view key, float value) {
    if (!checkKey(key)) return false;
    const auto text = StoredForm::encodeFloat(value);
    // Unlike int and bool, a float can be refused by its encoder. Nothing has been written by
    // then, so the key keeps its previous value.
    if (!text.value) {
        Log::error("SaveStore: cannot save key " + logName(key) + " as float: " + std::string(text.problem));
        return false;
    }
    return saveText(key, "float", *text.value);
}

bool SaveStore::saveBool(std::string_view key, bool value) {
    if (!checkKey(key)) return false;
    return saveText(key, "bool", StoredForm::encodeBool(value));
}

bool SaveStore::saveString(std::string_view key, std::string_view value) {
    if (!checkKey(key)) return false;
    const auto text = StoredForm::encodeString(value);
    if (!text.value) {
        Log::error("SaveStore: cannot save key " + logName(key) + " as string: " + std::string(text.problem));
        return false;
    }
    return saveText(key, "string", *text.value);
}

bool SaveStore::saveJson(std::string_view key, const nlohmann::ordered_json& records) {
    if (!checkKey(key)) return false;
    const auto text = StoredForm::encodeRecords(records);
    if (!text.value) {
        Log::error("SaveStore: cannot save key " + logName(key) +
                   " as a record list: " + std::string(text.problem));
        return false;
    }
    return saveText(key, "record list", *text.value);
}

bool SaveStore::saveEncodedRecords(std::string_view key, std::string_view text) {
    if (!checkKey(key)) return false;
    // Looks at the two ends only, without parsing: "[]" passes, while a leading space or a
    // trailing newline is refused. The caller answers for what lies between the brackets. The size
    // test comes first because front and back need a non-empty text.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        Log::error("SaveStore: cannot save key " + logName(key) + " as a record list: not a JSON array");
        return false;
    }
    return saveText(key, "record list", text);
}

// Written through writeFileAtomicallyAt: the rename is the one step that switches the key from the
// old value to the new one.
bool SaveStore::saveText(std::string_view key, const char* type, std::string_view text) {
    // Tested after the key and the encoding, so a bad key or value is reported as such even when
    // the folder is unusable.
    if (dirFd_ < 0) {
        Log::error("SaveStore: cannot save key " + logName(key) + " (" + type +
                   "): the save folder is not usable");
        return false;
    }
    std::string why;
    if (!writeFileAtomicallyAt(dirFd_, key, text, why)) {
        Log::error("SaveStore: cannot save key " + logName(key) + " (" + type + "): " + why);
        return false;
    }
    return true;
}

// ---- loading ------------------------------------------------------------------------------------

SaveStore::FileRead SaveStore::readText(std::string_view key, const char* type, std::string& text) const {
    // Returns Failed so that each failing step can log and leave in one statement.
    const auto warn = [&](const std::string& why) {
        Log::warning("SaveStore: cannot read key " + logName(key) + " as " + type + ": " + why +
                     "; using the default");
        return FileRead::Failed;
    };
    // openat needs a NUL-terminated name, which a string_view does not promise.
    const std::string name(key);
    // O_NONBLOCK so that a FIFO in place of the file cannot stall the game.
    const int fd = ::openat(dirFd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A key never saved is an ordinary case, so it gives the default without a warning.
        if (errno == ENOENT) return FileRead::Missing;
        return warn(errorText(errno));
    }
    FdCloser closer(fd);
    // Asked of the open descriptor, not the path, so the file checked is the one read. A folder
    // also opens with O_RDONLY, and the regular-file test turns it away.
    struct stat info {};
    if (::fstat(fd, &info) != 0) return warn(errorText(errno));
    if (!S_ISREG(info.st_mode)) return warn("not a regular file");
    if (info.st_size > kMaxFileBytes) return warn("the file is too large");

    text.clear();
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return warn(errorText(errno));
        }
        if (n == 0) break;
        // The size from fstat only serves the first check and the reserve; the file may grow while
        // it is read, so the limit is applied again to each chunk. After a failure text may hold a
        // part of the file, so use it only on Read.
        if (text.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxFileBytes))
            return warn("the file is too large");
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return FileRead::Read;
}

template <typename T, typename Decode>
T SaveStore::loadValue(std::string_view key, T defaultValue, const char* type, Decode decode) const {
    // A load does not let a standard exception out: running out of memory on a large file, for
    // instance, also ends in the default.
    try {
        // An unusable folder is not logged here, since the constructor has already reported it.
        if (!checkKey(key) || dirFd_ < 0) return defaultValue;
        std::string text;
        if (readText(key, type, text) != FileRead::Read) return defaultValue;
        auto result = decode(text);
        // Moved out because a long string or record list would otherwise be copied.
        if (result.value) return std::move(*result.value);
        Log::warning("SaveStore: cannot read key " + logName(key) + " as " + type + ": " +
                     std::string(result.problem) + "; using the default");
    } catch (const std::exception& e) {
        Log::warning("SaveStore: cannot read key " + logName(key) + " as " + type + ": " + e.what() +
                     "; using the default");
    }
    return defaultValue;
}

int SaveStore::loadInt(std::string_view key, int defaultValue) const {
    return loadValue(key, defaultValue, "int", &StoredForm::decodeInt);
}

float SaveStore::loadFloat(std::string_view key, float defaultValue) const {
    return loadValue(key, defaultValue, "float", &StoredForm::decodeFloat);
}

bool SaveStore::loadBool(std::string_view key, bool defaultValue) const {
    return loadValue(key, defaultValue, "bool", &StoredForm::decodeBool);
}

std::string SaveStore::loadString(std::string_view key, std::string_view defaultValue) const {
    // Made a std::string first, since loadValue takes its result type from the default; a view
    // would point into text that is gone after the return.
    return loadValue(key, std::string(defaultValue), "string", &StoredForm::decodeString);
}

nlohmann::ordered_json SaveStore::loadJson(std::string_view key,
                                           const nlohmann::ordered_json& defaultValue) const {
    return loadValue(key, defaultValue, "record list", &StoredForm::decodeRecords);
}

// ---- keys ---------------------------------------------------------------------------------------

bool SaveStore::hasKey(std::string_view key) const {
    if (!checkKey(key) || dirFd_ < 0) return false;
    struct stat info {};
    // Uses the same regular-file test as readText, so a folder of that name does not count as a
    // key. True says nothing about the content: a load may still fail to decode it and give its
    // default.
    return ::fstatat(dirFd_, std::string(key).c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

bool SaveStore::deleteKey(std::string_view key) {
    if (!checkKey(key) || dirFd_ < 0) return false;
    // Deleting a key that does not exist returns false but is not logged as an error.
    if (::unlinkat(dirFd_, std::string(key).c_str(), 0) != 0) {
        if (errno != ENOENT)
            Log::error("SaveStore: cannot delete key " + logName(key) + ": " + errorText(errno));
        return false;
    }
    // The same closing steps as after a save: the removal is synced in the folder, then passed on
    // to the browser's storage.
    syncFolder(dirFd_);
    persistFinishedWrites();
    return true;
}

// A temporary file whose lock nobody holds belongs to a writer that died before its rename; the
// key it was meant for still holds its previous value, so the file is only clutter.
void SaveStore::removeStaleTemps() {
    // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and dirFd_
    // stays open. The duplicate shares its read position with dirFd_, hence the rewind before
    // listing.
    const int listFd = ::dup(dirFd_);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    ::rewinddir(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, kTempPrefix.size()) != kTempPrefix) continue;
        // O_NOFOLLOW makes a symbolic link fail to open, so it is skipped and left in place.
        const int fd = ::openat(dirFd_, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        FdCloser closer(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // LOCK_NB makes a held lock fail at once instead of waiting for the writer. A lock won
        // here is kept through the removal and released when closer closes the file at the end of
        // the pass.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;  // a live writer holds it
        if (::unlinkat(dirFd_, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        Log::info("SaveStore: removed " + std::to_string(removed) + " unfinished temporary file(s)");
}

}  // namespace bd
