// libFuzzer entry: any bytes as an API reply — a status line, a registration reply and a
// level-data query reply. Reading must never crash, and what it reads must be consistent: a
// player id is never negative, a status line is classified by the first matching row, and text
// made fit for the log holds no control byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/ApiReplies.h"

namespace {
void check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const ApiStatus status = ClassifyStatusLine(text);
    if (text.empty()) check(status == ApiStatus::NoStatus);
    if (text.find("200") != std::string_view::npos) check(status == ApiStatus::Ok);
    if (status == ApiStatus::Other)
        check(text.find("403") == std::string_view::npos && text.find("420") == std::string_view::npos);

    (void)IsValidUtf8(text);

    // What reaches the log from a reply is one line, short, with no raw control byte.
    const std::string logged = LogSafe(text, 300);
    for (const char c : logged) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    check(logged.size() <= 4 * 300 + 32);

    const RegisterReply reg = ReadRegisterReply(text);
    if (reg.kind == RegisterReply::Kind::PlayerId) check(reg.playerId >= 0);

    int id = 0;
    if (ParsePlayerId(text, id)) check(!text.empty());

    if (const auto level = ReadLevelDownloadReply(text)) (void)level->e.size();
    return 0;
}
