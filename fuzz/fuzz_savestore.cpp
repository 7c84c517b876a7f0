// Fuzz target: the input is the content of a stored file. It is read as every value type, both
// by the text decoders and through a save store on a real folder. Whatever the bytes, a load
// must give a value or the default without crashing or throwing, and a value that was read must
// survive being written and read again unchanged.
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/core/Log.h"
#include "platform/storage/SaveStore.h"
#include "platform/storage/StoredForm.h"

namespace {

class DiscardSink : public bd::LogSink {
  public:
    void write(bd::LogLevel, std::string_view) override {}
};

constexpr const char* kKey = "zelKRT_lastlvl";

std::filesystem::path g_folder;

void removeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

bd::SaveStore& store() {
    static bd::SaveStore* s = [] {
        static DiscardSink sink;
        bd::Log::setSink(&sink);
        std::string pattern = (std::filesystem::temp_directory_path() / "beltdrop-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
        g_folder = pattern;
        std::atexit(removeFolder);
        return new bd::SaveStore(g_folder);
    }();
    return *s;
}

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// A decoded value, written in its stored form and read again, must come back the same.
void checkRoundTrips(std::string_view text) {
    using bd::StoredForm;
    if (const auto v = StoredForm::decodeInt(text).value)
        require(StoredForm::decodeInt(StoredForm::encodeInt(*v)).value == v);
    if (const auto v = StoredForm::decodeFloat(text).value) {
        const auto again = StoredForm::encodeFloat(*v);
        require(again.value.has_value());
        const auto back = StoredForm::decodeFloat(*again.value).value;
        require(back && std::bit_cast<std::uint32_t>(*back) == std::bit_cast<std::uint32_t>(*v));
    }
    if (const auto v = StoredForm::decodeBool(text).value)
        require(StoredForm::decodeBool(StoredForm::encodeBool(*v)).value == v);
    if (const auto v = StoredForm::decodeString(text).value) {
        const auto again = StoredForm::encodeString(*v);
        require(again.value && StoredForm::decodeString(*again.value).value == v);
    }
    if (const auto v = StoredForm::decodeRecords(text).value) {
        const auto again = StoredForm::encodeRecords(*v);
        require(again.value.has_value());
        const auto back = StoredForm::decodeRecords(*again.value).value;
        require(back && back->dump() == v->dump());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkRoundTrips(text);

    bd::SaveStore& s = store();
    std::FILE* file = std::fopen((g_folder / kKey).c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    (void)s.loadInt(kKey, -1);
    (void)s.loadFloat(kKey, -1.f);
    (void)s.loadBool(kKey, false);
    (void)s.loadString(kKey, "");
    (void)s.loadJson(kKey, nlohmann::ordered_json::array());
    require(s.hasKey(kKey));
    return 0;
}
