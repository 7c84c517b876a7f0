// Reads the game's API requests off the wire, exactly as its client sends them: the query string
// of a first send ("?a=3&b=7...") or of a retry ("?ed=a=3&b=7...", where the first parameter
// follows "ed=" directly), percent-escapes decoded. Then checks each endpoint's parameters and
// turns them into records, or into a short reason for a 400 reply.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "server/Store.h"

namespace server {

// name -> decoded value. Names other than a..e are kept too; a name given twice is an error.
struct WireParams {
    std::map<std::string, std::string, std::less<>> values;
    std::string error;  // non-empty when the query could not be read
};

// `query` is the raw text after the first "?" of the request target (no "?" itself).
WireParams ParseWireQuery(std::string_view query);

// Percent-decoding of one component ("+" is kept as is: the game's escaping never makes one).
// Returns nothing for a broken escape.
std::optional<std::string> PercentDecode(std::string_view s);

struct Registration {
    std::string gameId, deviceId, deviceModel, deviceType;
};
struct LevelDataQuery {
    std::string gameId, appVersion;
};

template <class T>
using Checked = std::variant<T, std::string>;  // the record, or why the request is refused

Checked<Registration> ReadRegistration(const WireParams& p);
Checked<SessionReport> ReadSessionReport(const WireParams& p);
Checked<LevelResultReport> ReadLevelResult(const WireParams& p);
Checked<LevelDataQuery> ReadLevelDataQuery(const WireParams& p);

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool ValidUtf8(std::string_view s);

// A yyyymmdd day number that names a real calendar day between 2000 and 2199.
bool IsDayNumber(std::int64_t day);

}  // namespace server
