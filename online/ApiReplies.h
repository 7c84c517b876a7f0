// How the game reads what the API sends back: the status line, the registration reply and the
// level-data query's reply. Pure functions, so that every reply shape can be tested and fuzzed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The status table's rows, tested in this order on the whole status line.
enum class ApiStatus { NoStatus, Ok, Forbidden, RateLimited, Other };
ApiStatus ClassifyStatusLine(std::string_view statusLine);

// What a report's reply means for the records it carried, read from the numeric status (0 for no
// reply), never from a "200" somewhere in the status line: a report is delivered only on 200.
// Refused: the server will never take this report as it stands (malformed, too large, too long,
// not processable), so sending it again cannot help. PlayerUnknown: the server does not know the
// player id it names (its data was reset). NotDelivered: anything else (no reply, a refused key,
// rate limiting, a server fault, a redirect not followed); the report may go through later.
enum class ReportVerdict { Delivered, Refused, PlayerUnknown, NotDelivered };
ReportVerdict ReadReportVerdict(int statusCode);

// A body is read as text only when it is valid UTF-8.
bool IsValidUtf8(std::string_view text);

// The registration reply: a JSON object whose string member "e" holds the new player id.
struct RegisterReply {
    enum class Kind { NotAnObject, BadPlayerId, PlayerId } kind = Kind::NotAnObject;
    int playerId = -1;
};
RegisterReply ReadRegisterReply(std::string_view body);

// The level-data query's reply, member by member; nothing when it is not a JSON object.
struct LevelDownloadReply {
    std::string ex;
    int d = 0;
    std::string e;
};
std::optional<LevelDownloadReply> ReadLevelDownloadReply(std::string_view body);

// Text from a server made fit for one log line: control characters shown as \n, \r, \t or \xNN,
// and anything past maxBytes cut (at a character boundary) with the full length noted.
std::string LogSafe(std::string_view text, std::size_t maxBytes = 300);
// The same, appended to `out` (a kept buffer: nothing is allocated when it has the room).
void AppendLogSafe(std::string& out, std::string_view text, std::size_t maxBytes = 300);

// A decimal int32 with white space around it and one leading sign.
bool ParsePlayerId(std::string_view text, int& out);
