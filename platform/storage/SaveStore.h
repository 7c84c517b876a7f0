// The game's save store: small values kept on the device under fixed keys. Each key is one file
// in one folder, named by the key exactly (no extension, no sub-folder), holding the value as
// compact UTF-8 JSON (see StoredForm). A save replaces the whole file atomically, so a crash at
// any moment leaves either the old or the new value, never a mix. Bad keys, bad files and failing
// disks give log lines and defaults; nothing here throws at its callers or stops the game.
//
// Used on the main thread only. One process at a time is expected to write a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/storage/AtomicFile.h"

namespace bd {

class SaveStore {
  public:
    // Opens the folder of the files, creating it and its parents when missing. The engine passes
    // the per-user data folder or the folder the player chose. When the folder cannot be made or
    // opened an error is logged and the store stays unusable: every save fails with a log line
    // and every load returns its default. Temporary files left by a writer that died mid-save
    // are removed here.
    explicit SaveStore(std::filesystem::path folder);
    ~SaveStore();
    SaveStore(const SaveStore&) = delete;
    SaveStore& operator=(const SaveStore&) = delete;

    // Saves replace the key's whole file and return true once the new value is on disk. A refused
    // key, an unusable folder, a value with no stored form (a NaN or infinite float, a string
    // that is not UTF-8, records that are not an array of objects) or a failed write logs an
    // error, returns false and leaves the previous value in place.
    bool saveInt(std::string_view key, int value);
    bool saveFloat(std::string_view key, float value);
    bool saveBool(std::string_view key, bool value);
    bool saveString(std::string_view key, std::string_view value);
    // A list of records as a JSON array of objects whose members are the fields by name. An
    // ordered_json keeps the members in the order the caller set them, and so does the file.
    bool saveJson(std::string_view key, const nlohmann::ordered_json& records);
    // The same for a record list its caller has already written in its stored form (compact
    // JSON, as saveJson writes it), from a buffer it keeps: saving it allocates nothing. Only the
    // outer brackets are checked; the caller answers for the rest.
    bool saveEncodedRecords(std::string_view key, std::string_view text);

    // Loads return the stored value, or defaultValue: silently when the key has no file (a first
    // start), with one warning naming the key when the file cannot be read as the type asked
    // for, with an error when the key is refused. What each type accepts is told in StoredForm
    // (an int file may hold "3.0"; a float file any JSON number within float range; a list
    // file an array of objects).
    int loadInt(std::string_view key, int defaultValue) const;
    float loadFloat(std::string_view key, float defaultValue) const;
    bool loadBool(std::string_view key, bool defaultValue) const;
    std::string loadString(std::string_view key, std::string_view defaultValue) const;
    nlohmann::ordered_json loadJson(std::string_view key, const nlohmann::ordered_json& defaultValue) const;

    // True when the key has a file, whatever it holds (the game uses a key as a marker).
    bool hasKey(std::string_view key) const;
    // Removes the key's file (tests and tools). True when a file was removed.
    bool deleteKey(std::string_view key);

    const std::filesystem::path& folder() const { return folder_; }
    // False when the folder could not be made or opened.
    bool usable() const { return dirFd_ >= 0; }

    // A key must be a plain file name: not empty, at most 255 bytes, no '/', '\\' or NUL, not "."
    // or "..", and not starting with kTempPrefix (the names of in-flight temporary files).
    static bool isValidKey(std::string_view key);
    static constexpr std::string_view kTempPrefix = kTempFilePrefix;

  private:
    enum class FileRead { Missing, Read, Failed };

    bool checkKey(std::string_view key) const;
    bool saveText(std::string_view key, const char* type, std::string_view text);
    FileRead readText(std::string_view key, const char* type, std::string& text) const;
    template <typename T, typename Decode>
    T loadValue(std::string_view key, T defaultValue, const char* type, Decode decode) const;
    void removeStaleTemps();

    std::filesystem::path folder_;
    int dirFd_ = -1;  // the open folder; every file is reached relative to it
};

}  // namespace bd
