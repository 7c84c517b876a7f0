// The server binary from outside: the endpoints as the game calls them, bad requests that change
// nothing, rate limits, slow senders, the admin side, publishing, web files and bad settings.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ServerTestSupport.h"

using namespace servertest;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Reads the shipped text from the source folder. Tests compare served and downloaded bodies with
// it byte for byte, so it must be passed on unchanged.
std::string defaultLevels() {
    return ReadFile(SourceDir() / "data" / "DefaultLevelData.txt");
}

class ServerApi : public ::testing::Test {
  protected:
    // Each call uses the same "server" folder, so a test that calls it twice gets a new process on
    // the database the earlier one left. Nothing runs before the first call, which lets a test
    // write its web files or publish a level set beforehand.
    void startWith(std::vector<std::string> args = {}) {
        server_ = std::make_unique<ServerProcess>(dir_.path() / "server", std::move(args));
        ASSERT_TRUE(server_->start()) << server_->output();
    }
    int port() const { return server_->port(); }
    int adminPort() const { return server_->adminPort(); }
    // Registers a device for game 3 and returns the player id from field "e". A status other than
    // 200, or a body that is not a JSON object, gives an empty string, so tests that build further
    // requests from the id check it first.
    std::string registerDevice(const std::string& device) {
        const HttpReply r = Api(port(), "xdqfj?a=3&b=" + device + "&c=PC%20Linux&d=1");
        const json j = json::parse(r.body, nullptr, false);
        return r.status == 200 && j.is_object() ? j.value("e", "") : "";
    }
    // Parses without exceptions: a reply that is not JSON becomes a discarded value, and the test
    // then fails in its own comparison instead of being ended by a throw.
    json summary() const { return json::parse(server_->summary(), nullptr, false); }

    // Declared before server_ because members are destroyed in reverse order: the process object
    // goes first, while the folder it works in still exists.
    TempDir dir_;
    std::unique_ptr<ServerProcess> server_;
};

// Each report is sent both as a plain query and behind "ed=", and the totals at the end show that
// both forms are read alike. The two forms carry different figures, so a form that was ignored
// would show as a missing amount.
TEST_F(ServerApi, EndpointsAnswerFirstSendsAndRetriesAlike) {
    startWith();
    EXPECT_EQ(Api(port(), "ping?").body, "OK");
    EXPECT_EQ(Api(port(), "ping?ed=").body, "OK");
    const HttpReply first = Api(port(), "xdqfj?a=3&b=dev-1&c=PC%20Linux%206.1&d=1");
    ASSERT_EQ(first.status, 200);
    const json reg = json::parse(first.body);
    ASSERT_TRUE(reg["e"].is_string());
    const std::string id = reg["e"];
    EXPECT_GE(std::stoi(id), 0);
    // The same device again, in the other form, gets the identical body and so the same id. The
    // summary below counts 2 players for the three registrations: dev-1 once and dev-2 once.
    EXPECT_EQ(Api(port(), "xdqfj?ed=a=3&b=dev-1&c=PC%20Linux%206.1&d=1").body, first.body);
    EXPECT_NE(registerDevice("dev-2"), id);

    // The two play-time reports add up field by field: d gives 1 + 0 = 1 session and e gives 0 +
    // 60 = 60 seconds.
    EXPECT_EQ(Api(port(), "jpqkv?a=3&b=" + id + "&c=20240305&d=1&e=0").status, 200);
    EXPECT_EQ(Api(port(), "jpqkv?ed=a=3&b=" + id + "&c=20240305&d=0&e=60").status, 200);
    // Three failures here and one success a day later make the 4 level results of the summary, all
    // of them on level 12.
    EXPECT_EQ(Api(port(), "gqhni?a=3&b=" + id + "&c=20240305&d=LevelFail:%2012&e=3").status, 200);
    EXPECT_EQ(Api(port(), "gqhni?ed=a=3&b=" + id + "&c=20240306&d=LevelSuccess:%2012&e=1").status, 200);

    const HttpReply levels = Api(port(), "hveax?a=3&b=1&c=1.0");
    EXPECT_EQ(levels.status, 200);
    // Nothing is published yet, so the version is 0 and the address is empty.
    EXPECT_EQ(levels.body, R"({"ex":"","d":0,"e":""})");

    const json s = summary();
    EXPECT_EQ(s["players"], 2);
    EXPECT_EQ(s["sessions"], 1);
    EXPECT_EQ(s["playSeconds"], 60);
    EXPECT_EQ(s["levelResults"], 4);
    // One player has both outcomes on this level, so players is 1. The latest result, on the 6th,
    // is a success, which leaves stopped at 0.
    EXPECT_EQ(s["levels"], json::parse(R"([{"level":12,"passes":1,"failures":3,"players":1,"stopped":0}])"));
}

TEST_F(ServerApi, BadRequestsGetTheirErrorsAndChangeNothing) {
    startWith();
    const std::string id = registerDevice("dev-1");
    ASSERT_FALSE(id.empty());
    // Taken after the registration, so the one known player is already part of what must stay the
    // same.
    const json before = summary();
    struct Bad {
        std::string target;
        std::string key;
        int status;
    };
    // A complete, valid report. Sent with the right key it would add one level result, so the rows
    // that use it with another key are refused for the key alone, and a check that came too late
    // would show in the summary.
    const std::string ok = "gqhni?a=3&b=" + id + "&c=20240305&d=LevelFail:%201&e=1";
    // The key must match exactly: missing, one letter off and in lower case are all 403. After
    // that come missing fields, a day of seven digits, a field given twice, a broken percent
    // escape and a count that is not a number, all 400. An unknown player or endpoint is 404, and
    // an overlong target is 414 even where its fields are otherwise valid.
    const std::vector<Bad> cases = {
        {ok, "", 403},
        {ok, "QUIVERPLANKTOM", 403},
        {ok, "quiverplankton", 403},
        {"xdqfj?a=3&b=dev-9&c=PC", "QUIVERPLANKTON", 400},  // no device type
        {"xdqfj?a=3&c=PC&d=1", "QUIVERPLANKTON", 400},
        {"gqhni?a=3&b=" + id + "&c=20240305&d=LevelFail:%201", "QUIVERPLANKTON", 400},
        {"gqhni?a=3&b=" + id + "&c=20240305&d=Level%201&e=1", "QUIVERPLANKTON", 400},
        {"gqhni?a=3&b=" + id + "&c=2024030&d=LevelFail:%201&e=1", "QUIVERPLANKTON", 400},
        {"gqhni?a=3&b=" + id + "&c=20240305&d=LevelFail:%201&e=1&e=2", "QUIVERPLANKTON", 400},
        {"gqhni?a=3&b=" + id + "&c=20240305&d=LevelFail%ZZ1&e=1", "QUIVERPLANKTON", 400},
        {"gqhni?a=3&b=999999&c=20240305&d=LevelFail:%201&e=1", "QUIVERPLANKTON", 404},  // unknown player
        {"jpqkv?a=3&b=" + id + "&c=20240305&d=1&e=abc", "QUIVERPLANKTON", 400},
        {"jpqkv?a=3&b=" + id, "QUIVERPLANKTON", 400},
        {"nosuch?a=3", "QUIVERPLANKTON", 404},
        {ok + "&x=" + std::string(3000, 'x'), "QUIVERPLANKTON", 414},
        {"xdqfj?a=3&b=" + std::string(20000, 'y') + "&c=PC&d=1", "QUIVERPLANKTON", 414},
    };
    for (const Bad& c : cases) {
        const HttpReply r = Api(port(), c.target, c.key);
        EXPECT_EQ(r.status, c.status) << c.target.substr(0, 80) << " -> " << r.body;
        // Only the 400 replies are held to carrying a reason; the other statuses are checked by
        // number alone.
        if (c.status == 400) {
            EXPECT_FALSE(r.body.empty()) << "a refusal says why";
        }
    }
    // Comparing the whole object covers every figure in it at once, so a refused request that
    // registered a player would be noticed as well as one that added a result.
    EXPECT_EQ(summary(), before);
}

// What the wire's rules refuse is refused the same way on either database, and stores nothing.
class ServerInput : public ::testing::TestWithParam<bool> {};

// The parameter chooses the database: false runs on the server's default one, true on a fresh
// PostgreSQL database. The cases and the expected statuses are the same for both.
TEST_P(ServerInput, OutsideTheWiresRulesIsRefusedAndChangesNothing) {
    TempDir dir;
    std::vector<std::string> args;
    // Declared before the server so that it is destroyed after it: the database outlives the
    // process that is connected to it.
    std::optional<PgDatabase> pg;
    if (GetParam()) {
        std::string why;
        pg = PgDatabase::Make(why);
        // Without a usable PostgreSQL the test is skipped with the reason Make gave, not failed.
        if (!pg) GTEST_SKIP() << why;
        args = {"--db", pg->url()};
    }
    ServerProcess server(dir.path() / "server", args);
    ASSERT_TRUE(server.start()) << server.output();
    const int port = server.port();
    const HttpReply reg = Api(port, "xdqfj?a=3&b=dev-1&c=PC&d=1");
    ASSERT_EQ(reg.status, 200);
    const std::string id = json::parse(reg.body)["e"];
    // With this player game 7 does exist, so the 404 rows below that send a=7 are refused because
    // the id belongs to game 3, not because the game is unknown.
    ASSERT_EQ(Api(port, "xdqfj?a=7&b=dev-7&c=PC&d=1").status, 200);  // a player of another game
    // Kept as raw text, so the comparison at the end is on the exact reply. The check that it is
    // not empty keeps two failed reads from passing as equal.
    const std::string before = server.summary();
    ASSERT_FALSE(before.empty());
    struct Bad {
        std::string target;
        int status;
    };
    // The bytes FF and FE occur nowhere in UTF-8, and C0 AF is an overlong form of "/", which
    // UTF-8 forbids too. The seconds are 366 * 86400 = 31622400. The last two rows use a real
    // player id under the wrong game.
    const std::vector<Bad> cases = {
        {"xdqfj?a=3&b=dev-2&c=PC%FF%FELinux&d=1", 400},  // not UTF-8
        {"xdqfj?a=3&b=dev%C0%AF2&c=PC&d=1", 400},
        {"jpqkv?a=3&b=" + id + "&c=20240305&d=1000000&e=60", 400},
        {"jpqkv?a=3&b=" + id + "&c=20240305&d=1&e=31622400", 400},  // 366 days of play
        {"gqhni?a=3&b=" + id + "&c=20240305&d=LevelFail:%201&e=1000000", 400},
        {"gqhni?a=7&b=" + id + "&c=20240305&d=LevelFail:%201&e=1", 404},  // not a player of game 7
        {"jpqkv?a=7&b=" + id + "&c=20240305&d=1&e=60", 404},
    };
    for (const Bad& c : cases) {
        const HttpReply r = Api(port, c.target);
        EXPECT_EQ(r.status, c.status) << c.target << " -> " << r.body;
    }
    EXPECT_EQ(server.summary(), before);
    auto summary = [&](const std::string& q) {
        return Request(server.adminPort(), "GET", "/admin/api/summary" + q,
                       {{"Authorization", "Bearer test-admin-token"}});
    };
    // 31 February does not exist and 2023 has no 29 February, so eight digits alone are not
    // enough. A bound given twice is refused even when the second one is empty, and so is a broken
    // escape.
    for (const char* q :
         {"?from=20270231", "?to=20230229", "?from=20240101&from=20240102", "?to=20240101&to=", "?from=%ZZ"})
        EXPECT_EQ(summary(q).status, 400) << q;
    // 2024 is a leap year, so this day is real: the day check knows the calendar and does not
    // simply refuse the 29th.
    EXPECT_EQ(summary("?from=20240229").status, 200);
}

// Names the two runs Sqlite and Postgres instead of 0 and 1, so a failure shows its database and a
// filter can pick one.
INSTANTIATE_TEST_SUITE_P(Databases, ServerInput, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Postgres" : "Sqlite";
                         });

// Counts the replies by status and compares the stored results with the accepted ones. That ties
// the limit to the storage: a report told to slow down must not be counted, and a report answered
// 200 must be.
TEST_F(ServerApi, FastSendersAreToldToSlowDownAndOnlyAcceptedReportsCount) {
    startWith({"--rate-limit", "5"});
    const std::string id = registerDevice("dev-1");
    ASSERT_FALSE(id.empty());
    int accepted = 0, slowed = 0;
    for (int i = 0; i < 40; ++i) {
        const HttpReply r = Api(port(), "gqhni?a=3&b=" + id + "&c=20240305&d=LevelSuccess:%201&e=1");
        if (r.status == 200) ++accepted;
        if (r.status == 420) ++slowed;
    }
    EXPECT_GT(slowed, 0);
    EXPECT_GT(accepted, 0);
    // Every request ended as 200 or 420. A third status would make the sum fall short of 40,
    // although both counts above zero would still look right.
    EXPECT_EQ(accepted + slowed, 40);
    // Each accepted report carries e=1, so the total equals the number of 200 replies. The
    // registration at the start is not a level result.
    EXPECT_EQ(summary()["levelResults"], accepted);
    // The bucket refills: a sender that waits is served again.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Api(port(), "ping?").status, 200);
}

// With two threads and two senders that never finish, a server that gave each connection a thread
// until its request was complete would have none left. The ping at the end shows that others are
// still served.
TEST_F(ServerApi, ASlowSenderIsCutOffWithoutHoldingUpOthers) {
    startWith({"--read-timeout", "1", "--threads", "2"});
    const std::string id = registerDevice("dev-1");
    ASSERT_FALSE(id.empty());
    // Two connections that send half a request and then nothing, as many as there are threads.
    std::vector<int> slow;
    for (int i = 0; i < 2; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Ends in the middle of the key header, with no blank line, so the request is never
        // complete. Its query is a full report, which would show up as one level result if it were
        // acted on.
        const std::string part = "GET /standalone/api/gqhni?a=3&b=" + id +
                                 "&c=20240305&d=LevelFail:%201&e=1 HTTP/1.1\r\neduKey: QUIVER";
        ASSERT_GT(send(fd, part.data(), part.size(), MSG_NOSIGNAL), 0);
        slow.push_back(fd);
    }
    // Longer than the read timeout of 1 second, so the server has had time to give up on both
    // connections before they are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (int fd : slow) {
        char buf[256];
        timeval tv{3, 0};
        // Limits the read to 3 seconds, so a connection that is still open cannot hang the test.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // Closed, or closed after an error status line; never a 200.
        if (n > 0) {
            EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)).find(" 200 "), std::string::npos);
        }
        close(fd);
    }
    EXPECT_EQ(Api(port(), "ping?").body, "OK");
    // Neither half-sent report was stored; the registration alone does not count here.
    EXPECT_EQ(summary()["levelResults"], 0);
}

// A browser asks with OPTIONS before a page of another origin may send a header of its own, and
// that question does not carry the header itself. If the server wanted the key here, the game's
// requests from such a page would never be sent.
TEST_F(ServerApi, PreflightForTheKeyHeaderIsAnsweredWithoutTheKey) {
    startWith();
    const HttpReply r = Request(port(), "OPTIONS", "/standalone/api/xdqfj",
                                {{"Origin", "http://example.test"},
                                 {"Access-Control-Request-Method", "GET"},
                                 {"Access-Control-Request-Headers", "edukey"}});
    EXPECT_EQ(r.status, 204);
    EXPECT_NE(r.header("Access-Control-Allow-Headers").find("eduKey"), std::string::npos);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    EXPECT_NE(r.header("Access-Control-Allow-Methods").find("GET"), std::string::npos);
}

// The token has to match as a whole and behind the word Bearer: a wrong one, one that is a letter
// short, one with a character added and the right one without its scheme all get 401.
TEST_F(ServerApi, AdminSummaryWantsTheToken) {
    startWith({"--admin-token", "right-token"});
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/api/summary").status, 401);
    EXPECT_EQ(
        Request(adminPort(), "GET", "/admin/api/summary", {{"Authorization", "Bearer wrong-token"}}).status,
        401);
    EXPECT_EQ(
        Request(adminPort(), "GET", "/admin/api/summary", {{"Authorization", "Bearer right-toke"}}).status,
        401);
    EXPECT_EQ(
        Request(adminPort(), "GET", "/admin/api/summary", {{"Authorization", "Bearer right-token2"}}).status,
        401);
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/api/summary", {{"Authorization", "right-token"}}).status,
              401);
    const HttpReply ok =
        Request(adminPort(), "GET", "/admin/api/summary", {{"Authorization", "Bearer right-token"}});
    ASSERT_EQ(ok.status, 200);
    const json s = json::parse(ok.body);
    // Only the presence of these keys is checked here; their values are the matter of other tests.
    for (const char* k :
         {"players", "sessions", "playSeconds", "levelResults", "levelSetVersion", "days", "levels"})
        EXPECT_TRUE(s.contains(k)) << k;
}

// The dashboard's sign-in over raw HTTP: what the cookie carries and allows, and what a request
// from another site gets with it.
TEST_F(ServerApi, DashboardSignInGivesAnHttpOnlyStrictCookieThatOnlyThisOriginMayUseToChangeThings) {
    startWith({"--admin-token", "right-token"});
    // An origin is scheme, host and port together, so it is built with the port this server really
    // got.
    const std::string self = "http://127.0.0.1:" + std::to_string(adminPort());
    const std::map<std::string, std::string> form{{"Content-Type", "application/x-www-form-urlencoded"},
                                                  {"Origin", self}};
    // The headers are passed in so that a test can change the origin or add a proxy header while
    // the form body stays the same.
    auto signIn = [&](const std::string& token, std::map<std::string, std::string> headers) {
        return Request(adminPort(), "POST", "/admin/signin", headers, "token=" + token);
    };

    const HttpReply page = Request(adminPort(), "GET", "/admin/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("name=\"token\""), std::string::npos);  // the sign-in form
    EXPECT_NE(page.header("Content-Security-Policy").find("script-src 'self'"), std::string::npos);

    const HttpReply wrong = signIn("wrong-token", form);
    EXPECT_EQ(wrong.status, 401);
    // A refused sign-in must not hand out a cookie of any kind.
    EXPECT_EQ(wrong.header("Set-Cookie"), "");
    EXPECT_NE(wrong.body.find("not the admin token"), std::string::npos);
    auto foreign = form;
    foreign["Origin"] = "http://evil.example";
    // The token is right, yet the reply is 403: the origin is checked too, and the right token
    // does not make up for a foreign one.
    EXPECT_EQ(signIn("right-token", foreign).status, 403);

    const HttpReply ok = signIn("right-token", form);
    // A 303 makes the browser fetch the dashboard with a GET, so reloading that page does not send
    // the token form again.
    ASSERT_EQ(ok.status, 303);
    EXPECT_EQ(ok.header("Location"), "/admin/");
    // HttpOnly keeps scripts from reading the cookie, SameSite=Strict keeps browsers from sending
    // it along with requests from other sites, and Path limits it to the dashboard. The value must
    // not contain the token, or every copy of the cookie would give it away.
    const std::string setCookie = ok.header("Set-Cookie");
    EXPECT_NE(setCookie.find("; HttpOnly"), std::string::npos) << setCookie;
    EXPECT_NE(setCookie.find("; SameSite=Strict"), std::string::npos) << setCookie;
    EXPECT_NE(setCookie.find("; Path=/admin"), std::string::npos) << setCookie;
    EXPECT_EQ(setCookie.find("Secure"), std::string::npos) << setCookie;  // plain http here
    EXPECT_EQ(setCookie.find("right-token"), std::string::npos) << setCookie;
    // Keeps only name=value, the part before the first semicolon, which is what a browser sends
    // back in its Cookie header.
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    // A proxy's word about https counts only from a trusted proxy (see TrustedProxyHeaders).
    auto proxied = form;
    proxied["X-Forwarded-Proto"] = "https";
    EXPECT_EQ(signIn("right-token", proxied).header("Set-Cookie").find("; Secure"), std::string::npos);

    // The cookie opens the dashboard and reads the summary.
    const HttpReply dash = Request(adminPort(), "GET", "/admin/", {{"Cookie", "other=1; " + cookie}});
    EXPECT_NE(dash.body.find("dashboard.js"), std::string::npos);
    EXPECT_EQ(dash.body.find("right-token"), std::string::npos);
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/api/summary", {{"Cookie", cookie}}).status, 200);
    // A changed signature, or a cookie made with another token, opens nothing.
    std::string tampered = cookie;
    // The last character becomes 0, or 1 if it was 0 already. The result therefore differs from
    // the real cookie every time, whatever the signature ends on.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/api/summary", {{"Cookie", tampered}}).status, 401);
    EXPECT_EQ(
        Request(adminPort(), "GET", "/admin/api/summary", {{"Cookie", "beltdrop_admin=99999999999.abc"}})
            .status,
        401);

    // Publishing on the cookie's strength: only from this origin.
    const std::string text = defaultLevels();
    // No Origin header at all is refused as well: the cookie alone is enough to read the summary,
    // as above, but not to publish.
    EXPECT_EQ(Request(adminPort(), "POST", "/admin/api/levelsets", {{"Cookie", cookie}}, text).status, 403);
    EXPECT_EQ(Request(adminPort(), "POST", "/admin/api/levelsets",
                      {{"Cookie", cookie}, {"Origin", "http://evil.example"}}, text)
                  .status,
              403);
    // Same host, other port: still a different origin.
    EXPECT_EQ(Request(adminPort(), "POST", "/admin/api/levelsets",
                      {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}}, text)
                  .status,
              403);
    // Version 0 means nothing is published, so the three refusals came before the text was stored.
    EXPECT_EQ(summary()["levelSetVersion"], 0);
    // The same text and the same cookie, now with the dashboard's own origin: only the origin made
    // the difference. This becomes version 1, which the download below asks for.
    EXPECT_EQ(
        Request(adminPort(), "POST", "/admin/api/levelsets", {{"Cookie", cookie}, {"Origin", self}}, text)
            .status,
        200);
    const HttpReply download = Request(adminPort(), "GET", "/admin/api/levelsets/1", {{"Cookie", cookie}});
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, text);
    EXPECT_NE(download.header("Content-Disposition").find("levels-v1.txt"), std::string::npos);
    // Level sets on the dashboard's port need the sign-in or the token, unlike the copy that the
    // game's port serves to players.
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/api/levelsets/1").status, 401);

    const HttpReply out =
        Request(adminPort(), "POST", "/admin/signout", {{"Cookie", cookie}, {"Origin", self}});
    EXPECT_EQ(out.status, 303);
    // A Max-Age of 0 makes the browser drop its cookie at once.
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
}

// The dashboard lives on an origin of its own: nothing of it on the game's port, no file of the
// web folder on its port, and the game's origin can neither read it nor change anything with the
// admin's cookie.
TEST_F(ServerApi, TheDashboardHasItsOwnOriginThatTheGamesPagesCannotUse) {
    // The second page is a real file of the web folder, so the 404 for it on the dashboard's port
    // below shows that this port does not serve the folder, not that the file is missing.
    const fs::path web = dir_.path() / "site";
    fs::create_directories(web);
    WriteFile(web / "index.html", "<html>game</html>");
    WriteFile(web / "evil.html", "<script>fetch('/admin/api/summary')</script>");
    startWith({"--web-dir", web.string(), "--admin-token", "right-token"});
    ASSERT_NE(port(), adminPort());
    // The game's port answers 404 even to the right token, so these routes do not exist there; a
    // route that was merely closed would answer 401.
    EXPECT_EQ(Request(port(), "GET", "/admin/").status, 404);
    EXPECT_EQ(Request(port(), "GET", "/admin/api/summary", {{"Authorization", "Bearer right-token"}}).status,
              404);
    EXPECT_EQ(Request(port(), "POST", "/admin/api/levelsets", {{"Authorization", "Bearer right-token"}},
                      defaultLevels())
                  .status,
              413);  // no route there takes a body
    EXPECT_EQ(Request(adminPort(), "GET", "/evil.html").status, 404);
    EXPECT_EQ(Request(adminPort(), "GET", "/").header("Location"), "/admin/");

    const std::string self = "http://127.0.0.1:" + std::to_string(adminPort());
    // Differs from the dashboard's origin in the port only. Browsers ignore the port when they
    // decide what is the same site, so SameSite=Strict does not hold the cookie back here and the
    // server itself has to compare origins.
    const std::string game = "http://127.0.0.1:" + std::to_string(port());
    const HttpReply in = Request(adminPort(), "POST", "/admin/signin",
                                 {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", self}},
                                 "token=right-token");
    ASSERT_EQ(in.status, 303);
    const std::string cookie = in.header("Set-Cookie").substr(0, in.header("Set-Cookie").find(';'));
    // What a page of the game's origin would send with the cookie (the port differs, the site
    // does not): no reply it may read, and no publish.
    const HttpReply read =
        Request(adminPort(), "GET", "/admin/api/summary", {{"Cookie", cookie}, {"Origin", game}});
    // Without this header a browser does not let the page's script see the reply, even though the
    // cookie was sent.
    EXPECT_EQ(read.header("Access-Control-Allow-Origin"), "");
    EXPECT_EQ(Request(adminPort(), "POST", "/admin/api/levelsets", {{"Cookie", cookie}, {"Origin", game}},
                      defaultLevels())
                  .status,
              403);
    // Here no Origin is given, but Sec-Fetch-Site says that the request came from the same site
    // and not from the same origin; that is refused too.
    EXPECT_EQ(Request(adminPort(), "POST", "/admin/api/levelsets",
                      {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}}, defaultLevels())
                  .status,
              403);
    EXPECT_EQ(summary()["levelSetVersion"], 0);
    // The game's pages carry a policy too.
    EXPECT_NE(Request(port(), "GET", "/").header("Content-Security-Policy").find("frame-ancestors 'none'"),
              std::string::npos);
}

// Signing out ends the session on the server: a kept copy of the cookie opens nothing, in this
// process or in another one on the same database.
TEST_F(ServerApi, SignOutEndsTheSessionInEveryProcessOfTheDatabase) {
    startWith({"--admin-token", "right-token"});
    // Started on the same folder and with the same token, so both processes share one server.db. A
    // session ended in one must be seen as ended by the other, which a list kept in memory could
    // not do.
    ServerProcess other(dir_.path() / "server", {"--admin-token", "right-token"});
    ASSERT_TRUE(other.start()) << other.output();
    const std::string self = "http://127.0.0.1:" + std::to_string(adminPort());
    auto signIn = [&] {
        const HttpReply r = Request(adminPort(), "POST", "/admin/signin",
                                    {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", self}},
                                    "token=right-token");
        return r.header("Set-Cookie").substr(0, r.header("Set-Cookie").find(';'));
    };
    const std::string kept = signIn(), second = signIn();
    ASSERT_NE(kept.find('='), std::string::npos);
    auto status = [](int port, const std::string& cookie) {
        return Request(port, "GET", "/admin/api/summary", {{"Cookie", cookie}}).status;
    };
    EXPECT_EQ(status(adminPort(), kept), 200);
    EXPECT_EQ(status(other.adminPort(), kept), 200);
    // Without this pause the third sign-in could get the same cookie as the first, and the checks
    // at the end would ask for 401 and 200 on one and the same value. The assertion after it makes
    // sure they differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later session's cookie differs
    const std::string third = signIn();
    ASSERT_NE(third, kept);

    const HttpReply out =
        Request(adminPort(), "POST", "/admin/signout", {{"Cookie", kept}, {"Origin", self}});
    EXPECT_EQ(out.status, 303);
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(status(adminPort(), kept), 401);
    // The other process took no part in the sign-out; it answers 401 because of what the shared
    // database says.
    EXPECT_EQ(status(other.adminPort(), kept), 401);
    // The page itself falls back to the sign-in form, so it follows the same rule as the summary.
    EXPECT_NE(Request(other.adminPort(), "GET", "/admin/", {{"Cookie", kept}}).body.find("name=\"token\""),
              std::string::npos);
    // Other sessions go on.
    EXPECT_EQ(status(other.adminPort(), third), 200);
}

// Wrong Bearer tokens are limited like wrong sign-ins, per sender, and logged with the sender's
// address and never the token.
TEST_F(ServerApi, WrongBearerTokensAreLimitedAndLoggedWithoutTheToken) {
    startWith({"--admin-token", "right-token", "--rate-limit", "0"});
    // Ten replies of 401 and twenty of 429 account for all 30 tries, so no other status came up.
    // Adding a comparison adds 1 when it holds and 0 when it does not.
    int refused = 0, limited = 0;
    for (int i = 0; i < 30; ++i) {
        const int st = Request(adminPort(), "GET", "/admin/api/summary",
                               {{"Authorization", "Bearer guess-" + std::to_string(i)}})
                           .status;
        refused += st == 401;
        limited += st == 429;
    }
    EXPECT_EQ(refused, 10);
    EXPECT_EQ(limited, 20);
    // While limited, even the right token waits: guessing gains nothing from a lucky try.
    EXPECT_EQ(
        Request(adminPort(), "GET", "/admin/api/summary", {{"Authorization", "Bearer right-token"}}).status,
        429);
    // The form is held back as well, although only Bearer tokens were wrong so far: both ways in
    // share one count for the sender's address.
    const std::string self = "http://127.0.0.1:" + std::to_string(adminPort());
    EXPECT_EQ(Request(adminPort(), "POST", "/admin/signin",
                      {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", self}},
                      "token=right-token")
                  .status,
              429);
    // Every token tried above starts with "guess-", so one search of the whole log covers all 30
    // of them.
    const std::string log = server_->output();
    EXPECT_NE(log.find("wrong admin token (Bearer) from 127.0.0.1"), std::string::npos) << log;
    EXPECT_EQ(log.find("guess-"), std::string::npos) << "a token was logged";
    // The game's API is not held up by it.
    EXPECT_EQ(Api(port(), "ping?").status, 200);
}

TEST_F(ServerApi, SummaryDayRangeIsCheckedAndApplied) {
    startWith({"--admin-token", "t"});
    const std::string id = registerDevice("dev-1");
    // Two failures on the 5th and one on the 10th. A range up to the 6th therefore holds 2
    // results, one from the 6th on holds 1, and no range holds all 3.
    ASSERT_EQ(Api(port(), "gqhni?a=3&b=" + id + "&c=20240305&d=LevelFail:%202&e=2").status, 200);
    ASSERT_EQ(Api(port(), "gqhni?a=3&b=" + id + "&c=20240310&d=LevelFail:%202&e=1").status, 200);
    auto get = [&](const std::string& q) {
        return Request(adminPort(), "GET", "/admin/api/summary" + q, {{"Authorization", "Bearer t"}});
    };
    const json some = json::parse(get("?from=20240301&to=20240306").body);
    EXPECT_EQ(some["levelResults"], 2);
    EXPECT_EQ(some["from"], 20240301);
    // The player's latest result (the 10th) is where the player stopped: counted on its day.
    EXPECT_EQ(some["levels"][0]["stopped"], 0);
    EXPECT_EQ(json::parse(get("?from=20240306").body)["levelResults"], 1);
    // This range includes the 10th, the day of the player's last result, so the same player now
    // counts as stopped on the level.
    EXPECT_EQ(json::parse(get("?from=20240306").body)["levels"][0]["stopped"], 1);
    // Empty bounds mean no bounds, as a form with blank date fields would send them; they are not
    // an error.
    EXPECT_EQ(json::parse(get("?from=&to=").body)["levelResults"], 3);
    // The analyst's figures come with it, and a game id narrows them.
    const json all = json::parse(get("").body);
    for (const char* key :
         {"retention", "activity", "weeks", "months", "sessionLengths", "churn", "stuck", "games"})
        EXPECT_TRUE(all.contains(key)) << key;
    // Game ids come back as texts, so the expected value is "3" and not the number 3.
    EXPECT_EQ(all["games"], json::array({"3"}));
    EXPECT_EQ(json::parse(get("?game=3").body)["levelResults"], 3);
    // A well-formed id that has no players is not an error: the figures are simply 0.
    EXPECT_EQ(json::parse(get("?game=4").body)["levelResults"], 0);
    // Seven digits, month 13, a day written with dashes, a range that ends before it starts, day
    // 00 and plain text are refused as days; a space and a length of 17 are refused in a game id.
    for (const char* bad : {"?from=2024030", "?to=20241301", "?from=2024-03-01", "?from=20240310&to=20240301",
                            "?to=20240300", "?from=x", "?game=a%20b", "?game=12345678901234567"})
        EXPECT_EQ(get(bad).status, 400) << bad;
}

// Returns the local date so many days from now as YYYYMMDD, the form the reports use: on 5 March
// 2024 a value of 1 gives "20240306". The eight digits and the closing zero fit well within the 16
// bytes.
std::string dayAfterToday(int days) {
    const std::time_t t = std::time(nullptr) + days * 86400;
    std::tm local{};
    localtime_r(&t, &local);
    char out[16];
    std::strftime(out, sizeof out, "%Y%m%d", &local);
    return out;
}

// What the game never sends is refused and stores nothing: a level id beyond every live level
// set (the built-in one has 32 levels, 0 to 31), a day more than one day after today.
TEST_F(ServerApi, ResultsTheGameNeverSendsAreRefused) {
    startWith({"--admin-token", "t"});
    const std::string id = registerDevice("dev-1");
    // Worked out once, so every request of the test uses the same three days.
    const std::string today = dayAfterToday(0), tomorrow = dayAfterToday(1), later = dayAfterToday(2);
    // Level 31 is the last id of the built-in set and is accepted, while 32 is refused below:
    // together they pin the limit exactly. In the same way tomorrow is accepted and the day after
    // it is not.
    EXPECT_EQ(Api(port(), "gqhni?a=3&b=" + id + "&c=" + today + "&d=LevelFail:%2031&e=1").status, 200);
    EXPECT_EQ(Api(port(), "gqhni?a=3&b=" + id + "&c=" + tomorrow + "&d=LevelSuccess:%200&e=1").status, 200);
    EXPECT_EQ(Api(port(), "jpqkv?a=3&b=" + id + "&c=" + tomorrow + "&d=1&e=5").status, 200);
    // Taken after the three accepted reports, so it already holds their figures and must not move
    // any more.
    const json before = summary();
    for (const std::string& q : {"gqhni?a=3&b=" + id + "&c=" + today + "&d=LevelFail:%2032&e=1",
                                 "gqhni?a=3&b=" + id + "&c=" + today + "&d=LevelFail:%2099999&e=1",
                                 "gqhni?a=3&b=" + id + "&c=" + later + "&d=LevelFail:%201&e=1",
                                 "gqhni?a=3&b=" + id + "&c=20991231&d=LevelSuccess:%201&e=1",
                                 "jpqkv?a=3&b=" + id + "&c=" + later + "&d=1&e=60"}) {
        const HttpReply r = Api(port(), q);
        EXPECT_EQ(r.status, 400) << q;
        EXPECT_FALSE(r.body.empty());
    }
    EXPECT_EQ(summary(), before);
}

// The safety net over HTTP: a preview changes nothing, the live text again is 409, a rollback
// makes an earlier version live, and the audit log names who did each.
TEST_F(ServerApi, PreviewIdenticalRefusalRollbackAndAuditLog) {
    // The steps build on each other: preview, version 1, version 2 with one changed level, then a
    // rollback that makes version 3. The version numbers below hold only in this order.
    startWith({"--admin-token", "t"});
    const std::map<std::string, std::string> auth{{"Authorization", "Bearer t"}};
    const std::string levels = defaultLevels();
    const HttpReply preview = Request(adminPort(), "POST", "/admin/api/levelsets/preview", auth, levels);
    ASSERT_EQ(preview.status, 200) << preview.body;
    const json p = json::parse(preview.body);
    EXPECT_EQ(p["ok"], true);
    EXPECT_EQ(p["levelCount"], 32);
    // The preview numbers levels from 1, as the level text does, while the game's reports number
    // them from 0.
    EXPECT_EQ(p["levels"][0]["level"], 1);
    EXPECT_GT(p["levels"][0]["bars"], 0);
    // One entry for each of the three rows A, B and C.
    EXPECT_EQ(p["levels"][0]["holes"].size(), 3u);
    // With nothing published there is no live set to compare with, so the field is null and not an
    // empty object.
    EXPECT_TRUE(p["live"].is_null());
    EXPECT_EQ(summary()["levelSetVersion"], 0);

    ASSERT_EQ(Request(adminPort(), "POST", "/admin/api/levelsets", auth, levels).status, 200);
    // Refusing the live text keeps it from using up a version: the changed text below becomes
    // version 2 and the rollback version 3.
    const HttpReply same = Request(adminPort(), "POST", "/admin/api/levelsets", auth, levels);
    EXPECT_EQ(same.status, 409);
    EXPECT_NE(same.body.find("identical"), std::string::npos);
    // One changed level: the preview names it against the live set.
    std::string changed = levels;
    // The position just after the first "A" line, where the first row of the first level begins.
    // The next '1' from there becomes '0', so one cell of one level changes and the length stays
    // the same.
    const auto at = changed.find("A\n") + 2;
    changed[changed.find('1', at)] = '0';
    const json diff =
        json::parse(Request(adminPort(), "POST", "/admin/api/levelsets/preview", auth, changed).body);
    EXPECT_EQ(diff["live"]["version"], 1);
    EXPECT_EQ(diff["live"]["identical"], false);
    // Only level 1 is named, numbered from 1 as above.
    EXPECT_EQ(diff["live"]["changedLevels"], json::array({1}));
    ASSERT_EQ(Request(adminPort(), "POST", "/admin/api/levelsets", auth, changed).status, 200);

    // There is no version 7, so there is nothing to go back to.
    EXPECT_EQ(Request(adminPort(), "POST", "/admin/api/levelsets/7/rollback", auth).status, 404);
    const HttpReply back = Request(adminPort(), "POST", "/admin/api/levelsets/1/rollback", auth);
    ASSERT_EQ(back.status, 200) << back.body;
    // Going back does not make number 1 live again: the old text is published anew as version 3,
    // so version numbers only grow. The game's port then serves that number with the original
    // text.
    EXPECT_EQ(json::parse(back.body)["version"], 3);
    EXPECT_EQ(Request(port(), "GET", "/standalone/levels/3").body, levels);
    // Version 3 is the live one, so a rollback to it would change nothing and is refused like an
    // identical publish.
    EXPECT_EQ(Request(adminPort(), "POST", "/admin/api/levelsets/3/rollback", auth).status, 409);
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/api/audit").status, 401);
    const json log = json::parse(Request(adminPort(), "GET", "/admin/api/audit", auth).body);
    // The two publishes and the rollback, newest first. Neither the previews nor the refused
    // requests leave an entry.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["action"], "rollback");
    EXPECT_EQ(log[0]["fromVersion"], 1);
    EXPECT_EQ(log[0]["address"], "127.0.0.1");
    // These requests used the token directly, so there is no signed-in session to name.
    EXPECT_EQ(log[0]["session"], "bearer token");
    EXPECT_EQ(log[2]["action"], "publish");
}

// --read-db sends the dashboard's reads elsewhere (a replica; here another server's database
// file): the summary shows that database's figures, the game's requests go to the server's own.
TEST_F(ServerApi, TheSummaryReadsThroughTheReadDatabase) {
    startWith({"--admin-token", "t"});
    const std::string id = registerDevice("dev-1");
    ASSERT_EQ(Api(port(), "gqhni?a=3&b=" + id + "&c=20240305&d=LevelFail:%202&e=2").status, 200);
    // Has a folder and a database of its own, but reads its summary from the first server's file,
    // which that server still has open.
    ServerProcess reader(
        dir_.path() / "reader",
        {"--admin-token", "t", "--read-db", "sqlite:" + (dir_.path() / "server" / "server.db").string()});
    ASSERT_TRUE(reader.start()) << reader.output();
    // The reader never received these 2 results itself, so they can only come from the other
    // database.
    EXPECT_EQ(json::parse(reader.summary())["levelResults"], 2);
    EXPECT_EQ(Api(reader.port(), "xdqfj?a=3&b=dev-9&c=PC&d=1").status, 200);
    EXPECT_EQ(json::parse(reader.summary())["players"], 1);  // registered in its own database
}

// Raw rows past the kept days go when the server starts; the summary's figures stay.
TEST_F(ServerApi, RetainDaysDropsOldRawRowsAndKeepsEveryFigure) {
    startWith({"--admin-token", "t"});
    const std::string id = registerDevice("dev-1");
    // Days in 2020 are far beyond the 30 that the second start keeps.
    ASSERT_EQ(Api(port(), "gqhni?a=3&b=" + id + "&c=20200305&d=LevelFail:%202&e=2").status, 200);
    ASSERT_EQ(Api(port(), "jpqkv?a=3&b=" + id + "&c=20200305&d=1&e=60").status, 200);
    const json before = summary();
    ASSERT_EQ(before["levelResults"], 2);
    // Ends the first process before another one opens the same database. The next startWith uses
    // the same folder, so it finds both old reports there.
    server_->stop();
    startWith({"--admin-token", "t", "--retain-days", "30"});
    // The rows may be dropped a little after the server reports that it has started, so its output
    // is polled, for at most 100 * 20 ms = 2 seconds.
    for (int i = 0; i < 100 && server_->output().find("dropped") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Two rows, one for each report: the result report is a single row although it counts 2
    // failures.
    EXPECT_NE(server_->output().find("dropped 2 raw report rows"), std::string::npos) << server_->output();
    // The figures equal those from before the rows went, so the summary does not depend on the raw
    // rows being there.
    EXPECT_EQ(summary(), before);
    // A new report for a day just as old is still taken and adds to the kept total: 2 + 1 = 3.
    ASSERT_EQ(Api(port(), "gqhni?a=3&b=" + id + "&c=20200306&d=LevelSuccess:%202&e=1").status, 200);
    EXPECT_EQ(summary()["levelResults"], 3);
}

TEST_F(ServerApi, DashboardFilesAreServedWithTheirTypesAndNothingElse) {
    startWith();
    const HttpReply js = Request(adminPort(), "GET", "/admin/assets/dashboard.js");
    EXPECT_EQ(js.status, 200);
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning and lets a charset follow the type.
    EXPECT_EQ(js.header("Content-Type").rfind("text/javascript", 0), 0u);
    // Tells browsers to go by the declared type and not to guess one from the content.
    EXPECT_EQ(js.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/assets/dashboard.css")
                  .header("Content-Type")
                  .rfind("text/css", 0),
              0u);
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/assets/chart.umd.min.js").status, 200);
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/assets/dashboard.html").status,
              404);  // pages only where signed in
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/assets/nothing.js").status, 404);
    // The encoded slash must not be turned into a path that leaves the assets folder and comes
    // back in.
    EXPECT_EQ(Request(adminPort(), "GET", "/admin/assets/..%2fdashboard.js").status, 404);
    EXPECT_EQ(Request(adminPort(), "GET", "/admin").status, 301);
}

TEST_F(ServerApi, AnAdminTokenIsMadeOnceKeptPrivateAndShownOnlyAtFirstStart) {
    const fs::path data = dir_.path() / "server";
    // ServerProcess passes a token unless told one; run the binary with none.
    ServerProcess first(data, {"--admin-token", ""});
    ASSERT_TRUE(first.start()) << first.output();
    first.stop();
    const std::string token = ReadFile(data / "admin-token");
    ASSERT_GE(token.size(), 33u);
    // Cut at the newline, so the bare token can be searched for in the output and sent in a
    // header.
    const std::string tokenLine = token.substr(0, token.find('\n'));
    EXPECT_NE(first.output().find(tokenLine), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((data / "admin-token").c_str(), &st), 0);
    // The mask 0077 picks the rights of the group and of all others. Each of those bits must be
    // off: mode 0600 gives 0, while 0640 would give 040 and fail.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "readable by others";

    // Same folder, so this start finds the file. The token is missing from its output but still
    // opens the summary below, which shows that it was kept and not made anew.
    ServerProcess second(data, {"--admin-token", ""});
    ASSERT_TRUE(second.start()) << second.output();
    EXPECT_EQ(second.output().find(tokenLine), std::string::npos) << "shown again";
    EXPECT_EQ(
        Request(second.adminPort(), "GET", "/admin/api/summary", {{"Authorization", "Bearer " + tokenLine}})
            .status,
        200);
}

TEST_F(ServerApi, PublishedLevelSetIsNamedByTheQueryAndServedWithAValidator) {
    startWith();
    const std::map<std::string, std::string> admin{{"Authorization", "Bearer test-admin-token"}};
    const HttpReply broken =
        Request(adminPort(), "POST", "/admin/api/levelsets", admin, "LEVEL 1\nB\n1,0,1\n");
    // The token is right and the text is at fault, so the status is 422, and the reason names the
    // line in the text.
    EXPECT_EQ(broken.status, 422);
    EXPECT_NE(broken.body.find("line 3"), std::string::npos) << broken.body;
    // Without a token even a good text is refused. The publish after it becomes version 1, so
    // neither refusal used up a number.
    EXPECT_EQ(Request(adminPort(), "POST", "/admin/api/levelsets", {}, defaultLevels()).status, 401);

    const HttpReply published = Request(adminPort(), "POST", "/admin/api/levelsets", admin, defaultLevels());
    ASSERT_EQ(published.status, 200) << published.body;
    EXPECT_EQ(json::parse(published.body)["version"], 1);

    // The game learns of the new set here: field d now holds the version and e the full address of
    // its text.
    const json where = json::parse(Api(port(), "hveax?a=3&b=1&c=1.0").body);
    EXPECT_EQ(where["d"], 1);
    EXPECT_EQ(where["ex"], "");
    const std::string address = where["e"];
    // Request takes a port and a path, so the scheme, host and port are cut off the address.
    // Checking the prefix first makes sure that the address points at this very server.
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port());
    ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
    const HttpReply text = Request(port(), "GET", address.substr(prefix.size()));
    ASSERT_EQ(text.status, 200);
    EXPECT_EQ(text.body, defaultLevels());
    const std::string etag = text.header("ETag");
    ASSERT_FALSE(etag.empty());
    // Sending the validator back gets a 304 with no body: the client may go on using the copy it
    // has.
    const HttpReply again = Request(port(), "GET", address.substr(prefix.size()), {{"If-None-Match", etag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(summary()["levelSetVersion"], 1);
}

TEST_F(ServerApi, PublishCommandRefusesABrokenTextWithTheLoadersErrors) {
    const fs::path data = dir_.path() / "server";
    WriteFile(dir_.path() / "broken.txt", "A\n1,1,0,1\nLEVEL 1\n");
    const ProgramResult broken =
        RunProgram({(BinaryDir() / "beltdrop-server").string(), "publish",
                    (dir_.path() / "broken.txt").string(), "--data-dir", data.string()});
    EXPECT_NE(broken.exitCode, 0);
    EXPECT_NE(broken.err.find("line 2"), std::string::npos) << broken.err;
    // Loads, but is no playable level set: the validator's reasons.
    WriteFile(dir_.path() / "small.txt", "LEVEL 1\nA\n1,0,1\nB\n1,0,1\nC\n1,0,1\nend\n");
    // The text has one level with all three rows and is still refused, so loading without an error
    // is not enough to be published.
    const ProgramResult small =
        RunProgram({(BinaryDir() / "beltdrop-server").string(), "publish",
                    (dir_.path() / "small.txt").string(), "--data-dir", data.string()});
    EXPECT_NE(small.exitCode, 0);
    EXPECT_NE(small.err.find("levels"), std::string::npos) << small.err;

    const ProgramResult good =
        RunProgram({(BinaryDir() / "beltdrop-server").string(), "publish",
                    (SourceDir() / "data" / "DefaultLevelData.txt").string(), "--data-dir", data.string()});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    // The first number is still free, so the two refused texts left no version behind in the same
    // folder.
    EXPECT_NE(good.out.find("version 1"), std::string::npos) << good.out;
    // The command ran with no server up. This start uses the same folder and offers the set at
    // once, with no publish over HTTP.
    startWith();
    EXPECT_EQ(json::parse(Api(port(), "hveax?a=3&b=1&c=1.0").body)["d"], 1);
}

TEST_F(ServerApi, WebFilesAreServedFromTheirFolderOnly) {
    const fs::path web = dir_.path() / "web";
    fs::create_directories(web / "sub");
    WriteFile(web / "index.html", "<html>game</html>");
    // The length is given because the text starts with a zero byte; without it the string would be
    // empty.
    WriteFile(web / "beltdrop.wasm", std::string("\0asm", 4));
    WriteFile(web / "sub" / "a.js", "1;");
    // Lies beside the web folder and not in it. The link made next leads to it from inside the
    // folder, so checking the name of a path is not enough; where it ends up counts.
    WriteFile(dir_.path() / "secret.txt", "SECRET");
    fs::create_symlink(dir_.path() / "secret.txt", web / "link.txt");
    startWith({"--web-dir", web.string()});

    const HttpReply index = Request(port(), "GET", "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, "<html>game</html>");
    EXPECT_EQ(index.header("Content-Type").rfind("text/html", 0), 0u);
    const HttpReply wasm = Request(port(), "GET", "/beltdrop.wasm");
    EXPECT_EQ(wasm.status, 200);
    EXPECT_EQ(wasm.header("Content-Type"), "application/wasm");
    EXPECT_EQ(wasm.body.size(), 4u);
    EXPECT_EQ(Request(port(), "GET", "/sub/a.js").body, "1;");
    // Steps up with plain dots, with encoded dots and with encoded slashes, a link that leads out,
    // absolute paths, an encoded backslash, and a name that does not exist.
    for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/sub/..%2f..%2fsecret.txt",
                               "/sub/../../secret.txt", "/link.txt", "/%2fetc%2fpasswd", "//etc/passwd",
                               "/sub/%2e%2e/%2e%2e/secret.txt", "/..%5csecret.txt", "/nosuch.html"}) {
        const HttpReply r = Request(port(), "GET", target);
        // Any status but 200 will do. The body is searched as well, so file content sent along
        // with an error would be noticed; "root:" is how /etc/passwd usually begins.
        EXPECT_NE(r.status, 200) << target;
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << target;
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << target;
    }
}

// The built site as a static host serves it: precompressed copies to browsers that take them,
// validators, and caching that never keeps a page or service worker of an older build.
TEST_F(ServerApi, TheBuiltSiteIsServedCompressedWithValidatorsAndCacheRules) {
    const fs::path web = dir_.path() / "site";
    fs::create_directories(web);
    WriteFile(web / "index.html", "<html>game</html>");
    WriteFile(web / "sw.js", "// worker");
    WriteFile(web / "icon-192.png", "PNGICON");
    // The three copies hold different texts, and the last two are not really compressed, so the
    // body alone tells which file was sent.
    WriteFile(web / "beltdrop.wasm", std::string(5000, 'w'));
    WriteFile(web / "beltdrop.wasm.br", "BROTLI");
    WriteFile(web / "beltdrop.wasm.gz", "GZIPPED");
    startWith({"--web-dir", web.string()});

    struct Case {
        std::string target, acceptEncoding;
        std::string body, encoding, cache;
    };
    // no-cache lets a browser keep a copy but makes it ask before each use. The other rule keeps
    // the file for 365 * 86400 = 31536000 seconds without asking, which works only for an address
    // that changes with the content.
    const std::string revalidate = "no-cache", keep = "public, max-age=31536000, immutable";
    // Brotli wins over gzip even when it is listed last, and q=0 rules it out. The ?v= in the
    // address earns the wasm file the long life but not the service worker. The icon request is
    // answered with the 192 pixel image, as no favicon.ico exists in the folder.
    const std::vector<Case> cases = {
        {"/", "br, gzip", "<html>game</html>", "", revalidate},
        {"/sw.js?v=1", "br", "// worker", "", revalidate},
        {"/beltdrop.wasm?v=abc", "gzip, deflate, br", "BROTLI", "br", keep},
        {"/beltdrop.wasm?v=abc", "gzip", "GZIPPED", "gzip", keep},
        {"/beltdrop.wasm?v=abc", "br;q=0, gzip;q=0.5", "GZIPPED", "gzip", keep},
        {"/beltdrop.wasm", "", std::string(5000, 'w'), "", revalidate},
        {"/favicon.ico", "", "PNGICON", "", revalidate},
    };
    // Keyed by the body, so the validators of the three wasm copies can be compared after the
    // loop.
    std::map<std::string, std::string> etags;
    for (const Case& c : cases) {
        std::map<std::string, std::string> h;
        if (!c.acceptEncoding.empty()) h["Accept-Encoding"] = c.acceptEncoding;
        const HttpReply r = Request(port(), "GET", c.target, h);
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target << " " << c.acceptEncoding;
        EXPECT_EQ(r.header("Content-Encoding"), c.encoding) << c.target << " " << c.acceptEncoding;
        EXPECT_EQ(r.header("Cache-Control"), c.cache) << c.target;
        if (c.target.rfind("/beltdrop.wasm", 0) == 0) {
            // Tells caches in between to keep one copy per Accept-Encoding; otherwise a browser
            // that cannot read Brotli might be given the Brotli copy.
            EXPECT_EQ(r.header("Vary"), "Accept-Encoding");
            EXPECT_EQ(r.header("Content-Type"), "application/wasm");
        }
        ASSERT_FALSE(r.header("ETag").empty()) << c.target;
        etags[c.body] = r.header("ETag");
        // The validator brings a 304 without the body.
        h["If-None-Match"] = "\"other\", " + r.header("ETag");
        const HttpReply again = Request(port(), "GET", c.target, h);
        EXPECT_EQ(again.status, 304) << c.target;
        EXPECT_TRUE(again.body.empty());
    }
    EXPECT_EQ(Request(port(), "GET", "/favicon.ico").header("Content-Type"), "image/png");
    // Each copy has its own validator; one copy's does not stand for another.
    EXPECT_NE(etags["BROTLI"], etags[std::string(5000, 'w')]);
    // The request takes no encoding, so the answer is the plain file, and the validator of the
    // Brotli copy must not turn it into a 304.
    EXPECT_EQ(Request(port(), "GET", "/beltdrop.wasm", {{"If-None-Match", etags["BROTLI"]}}).status, 200);
    // A range is cut from the file itself, never from a compressed copy.
    const HttpReply part =
        Request(port(), "GET", "/beltdrop.wasm", {{"Accept-Encoding", "br"}, {"Range", "bytes=0-9"}});
    // A range names both ends, so bytes 0 to 9 are 10 bytes. The request accepts Brotli, yet the
    // bytes come from the plain file: ten bytes of the other copy would not fit the rest of it.
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, std::string(10, 'w'));
    EXPECT_EQ(part.header("Content-Encoding"), "");
    // A changed file is served new, with a new validator.
    WriteFile(web / "index.html", "<html>game, rebuilt</html>");
    // The server was not restarted, so the change has to be noticed from the file itself.
    const HttpReply rebuilt = Request(port(), "GET", "/");
    EXPECT_EQ(rebuilt.body, "<html>game, rebuilt</html>");
    EXPECT_NE(rebuilt.header("ETag"), etags["<html>game</html>"]);
}

TEST(ServerSettings, ABuildFolderIsNeverServed) {
    TempDir dir;
    // Each marker gets a folder of its own, so either one alone has to be enough for the refusal.
    for (const char* marker : {"CMakeCache.txt", "build.ninja"}) {
        const fs::path build = dir.path() / (std::string("build-") + marker);
        fs::create_directories(build);
        // With an index page present the folder could pass for a site, so the marker is what stops
        // the server.
        WriteFile(build / "index.html", "<html></html>");
        WriteFile(build / marker, "# build files");
        const ProgramResult r =
            RunProgram({(BinaryDir() / "beltdrop-server").string(), "--data-dir", (dir.path() / "d").string(),
                        "--listen", "127.0.0.1:0", "--web-dir", build.string()},
                       30);
        EXPECT_EQ(r.exitCode, 1) << marker;
        EXPECT_NE(r.err.find(marker), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("site"), std::string::npos) << r.err;
    }
}

TEST(ServerSettings, BadSettingsAndABusyPortStopTheServerWithAMessage) {
    TempDir dir;
    const std::string bin = (BinaryDir() / "beltdrop-server").string();
    const std::string data = (dir.path() / "d").string();
    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    // Each row gives the bad setting and a word that its message must contain. Port 99999 lies
    // above the highest one, 65535. The texts nan and inf are ones that C's strtod accepts as
    // numbers, so they are tried beside plain text. Most rows listen on port 0, where the system
    // picks a free port, so they cannot fail on a busy one.
    const std::vector<Bad> cases = {
        {{"--listen", "nonsense"}, "HOST:PORT"},
        {{"--listen", "127.0.0.1:99999"}, "port"},
        {{"--listen", "127.0.0.1:0", "--db", "mysql://x"}, "database"},
        {{"--listen", "127.0.0.1:0", "--db", "postgresql://nobody@127.0.0.1:1/none"}, "PostgreSQL"},
        {{"--listen", "127.0.0.1:0", "--threads", "0"}, "threads"},
        {{"--listen", "127.0.0.1:0", "--web-dir", (dir.path() / "missing").string()}, "web-dir"},
        {{"--listen", "127.0.0.1:0", "--rate-limit", "fast"}, "rate-limit"},
        {{"--listen", "127.0.0.1:0", "--rate-limit", "nan"}, "rate-limit"},
        {{"--listen", "127.0.0.1:0", "--rate-limit", "inf"}, "rate-limit"},
        {{"--listen", "127.0.0.1:0", "--rate-limit", "-1"}, "rate-limit"},
        {{"--listen", "127.0.0.1:0", "--idle-timeout", "0"}, "idle-timeout"},
        {{"--listen", "127.0.0.1:0", "--max-connections", "1"}, "max-connections"},
        {{"--listen", "127.0.0.1:0", "--read-db", "mysql://x"}, "database"},
        {{"--listen", "127.0.0.1:0", "--retain-days", "-1"}, "retain-days"},
    };
    for (const Bad& c : cases) {
        std::vector<std::string> argv{bin, "--data-dir", data};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r = RunProgram(argv, 30);
        EXPECT_NE(r.exitCode, 0) << c.args.back();
        // The message may come on either output, so both are searched.
        EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << c.args.back() << ": " << r.err;
    }
    // Holds its port while the next program asks for the same one. That program has a data folder
    // of its own, so the two meet only at the port.
    ServerProcess first(dir.path() / "a");
    ASSERT_TRUE(first.start());
    const ProgramResult busy =
        RunProgram({bin, "--data-dir", data, "--listen", "127.0.0.1:" + std::to_string(first.port())}, 30);
    EXPECT_NE(busy.exitCode, 0);
    EXPECT_NE(busy.err.find("cannot listen"), std::string::npos) << busy.err;
}

// A database with pages overwritten in the middle stops the server at start-up, before it
// answers anything, with a message that says what to do.
TEST(ServerSettings, ADamagedDatabaseStopsTheServerAtStartUp) {
    TempDir dir;
    const fs::path data = dir.path() / "d";
    {
        // Lives in a block of its own, so the process has ended before its database file is
        // changed by hand.
        ServerProcess server(data);
        ASSERT_TRUE(server.start()) << server.output();
        ASSERT_EQ(Request(server.adminPort(), "POST", "/admin/api/levelsets",
                          {{"Authorization", "Bearer test-admin-token"}}, defaultLevels())
                      .status,
                  200);
        for (int i = 0; i < 50; ++i)
            Api(server.port(), "xdqfj?a=3&b=device-" + std::to_string(i) + "&c=PC&d=1");
        // The server must end with code 0 first; otherwise trouble from a bad exit could be taken
        // for the damage done below.
        ASSERT_EQ(server.stop(), 0);
    }
    const fs::path db = data / "server.db";
    // More than 32768 bytes, so the part overwritten below, which ends at byte 28672, lies wholly
    // inside the file and does not lengthen it.
    ASSERT_GT(fs::file_size(db), 8u * 4096);
    {
        // Opened for reading and writing so that the rest of the file stays; opening for writing
        // alone would empty it.
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        // Starts at byte 12288 and covers four blocks of 4096. The beginning of the file stays
        // whole, so it still looks like a SQLite database and the damage is found only by checking
        // further in.
        f.seekp(3 * 4096);
        const std::string junk(4 * 4096, '\xab');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const ProgramResult r = RunProgram({(BinaryDir() / "beltdrop-server").string(), "--data-dir",
                                        data.string(), "--listen", "127.0.0.1:0", "--admin-token", "t"},
                                       60);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    // The word is missing from the output, so the check comes before the server opens its port.
    EXPECT_EQ(r.out.find("listening"), std::string::npos) << r.out;
}

TEST(ServerSettings, FlagsComeBeforeTheEnvironment) {
    TempDir dir;
    const std::string bin = (BinaryDir() / "beltdrop-server").string();
    ::setenv("BELTDROP_SERVER_API_KEY", "ENVKEY", 1);
    ServerProcess fromEnv(dir.path() / "a");
    ASSERT_TRUE(fromEnv.start());
    EXPECT_EQ(Api(fromEnv.port(), "ping?", "ENVKEY").status, 200);
    // The key that Api sends by default no longer works: the variable replaces the built-in key
    // and does not add a second one.
    EXPECT_EQ(Api(fromEnv.port(), "ping?").status, 403);
    // Started while the variable is still set, so this server is given both keys and has to
    // choose.
    ServerProcess fromFlag(dir.path() / "b", {"--api-key", "FLAGKEY"});
    ASSERT_TRUE(fromFlag.start());
    ::unsetenv("BELTDROP_SERVER_API_KEY");
    // The variable is cleared by now, but a running process has its own copy of the environment,
    // so both servers keep the keys they started with. Clearing it keeps later tests in this
    // program from inheriting the key.
    EXPECT_EQ(Api(fromFlag.port(), "ping?", "FLAGKEY").status, 200);
    EXPECT_EQ(Api(fromFlag.port(), "ping?", "ENVKEY").status, 403);
}

}  // namespace
