// Registration of the device and the connectivity check, against a real loopback server.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "OnlineRig.h"
#include "support/LoopbackPort.h"
#include "support/TestHttpServer.h"

using namespace onlinetest;
using bd::test::LoopbackPort;
using bd::test::ScriptedReply;
using bd::test::TestHttpServer;

namespace {

// Finds the first entry whose whole message equals the line, or gives -1. Comparing two results
// shows which line was written first.
int IndexOf(const bd::LogCapture& log, const std::string& line) {
    const auto& e = log.entries();
    for (std::size_t i = 0; i < e.size(); ++i)
        if (e[i].message == line) return static_cast<int>(i);
    return -1;
}

// With no server to answer, the registration attempt ends and the poll starts all the same. Its
// first record counts one start with no play time, and carries -1 because no id was ever given.
TEST(Registration, FirstStartWithoutAConnectionStartsThePollAndSavesItsFirstRecord) {
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    ASSERT_TRUE(closed.valid());
    RigOptions o;
    o.apiUri = closed.url("/standalone/api/");
    Rig rig(o);
    EXPECT_EQ(rig.saved("krt_ds_"), "\"0\"");  // the marker, saved at creation
    ASSERT_TRUE(rig.until([&] { return rig.hasSaved("krt_ds_krt_lD"); }));

    EXPECT_EQ(rig.saved("krt_ds_krt_lD"), "[" + LogRecord(kToday, -1, 1, 0) + "]");
    EXPECT_FALSE(rig.hasSaved("krt_ds_krt_PID"));
    EXPECT_FALSE(rig.hasSaved("krt_ds_krt_rD"));
    EXPECT_FALSE(rig.ds().IsRegistered());
    const int sending = IndexOf(rig.log(), "Sending Register");
    const int poll = IndexOf(rig.log(), "Starting Poll");
    // Checked first because -1 for a missing line would let the next comparison pass with any poll
    // index. A missing poll line fails that comparison by itself.
    ASSERT_GE(sending, 0);
    EXPECT_GT(poll, sending);
    EXPECT_TRUE(rig.log().contains("No Net Connection"));
    EXPECT_TRUE(rig.log().contains("Net Not Available"));
}

TEST(Registration, FirstStartWithAConnectionRegistersAndSendsTheFirstRecord) {
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server, "42");
    RigOptions o;
    o.apiUri = ApiOf(server);
    Rig rig(o);
    // Both halves are needed: the count shows that the report reached the server, the empty list
    // that its answer came back and the record was removed.
    ASSERT_TRUE(
        rig.until([&] { return CountTo(server, "jpqkv") >= 1 && rig.saved("krt_ds_krt_lD") == "[]"; }));
    // Twenty more frames give a duplicate request time to show up before the exact counts below.
    rig.frames(20);

    EXPECT_EQ(rig.saved("krt_ds_krt_PID"), "42");
    EXPECT_EQ(rig.saved("krt_ds_krt_rD"), "true");
    EXPECT_TRUE(rig.ds().IsRegistered());
    EXPECT_EQ(rig.ds().i_PlayerID, 42);

    const auto reg = RequestsTo(server, "xdqfj");
    ASSERT_EQ(reg.size(), 1u);
    // Model and system text travel as one parameter, joined by a space that becomes %20.
    EXPECT_EQ(reg[0].target, "/standalone/api/xdqfj?a=3&b=dev-1&c=Model%20Linux%206&d=1");
    const auto reports = RequestsTo(server, "jpqkv");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].target, "/standalone/api/jpqkv?a=3&b=42&c=20240305&d=1&e=0");
    // The registration also logs a parameter line, but its b is the device identifier, so "&b=42&"
    // picks out the report alone.
    EXPECT_EQ(ParameterLines(rig.log(), "&b=42&"), std::vector<std::string>{"a=3&b=42&c=20240305&d=1&e=0"});
    for (const auto& r : server.requests()) EXPECT_EQ(r.header("eduKey"), "QUIVERPLANKTON") << r.target;
    EXPECT_TRUE(rig.log().contains("Net Available"));
}

TEST(Registration, AModelWithDelimitersStaysInsideItsParameter) {
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    RigOptions o;
    o.apiUri = ApiOf(server);
    // Holds each delimiter that could split a query, plus a space, a plus sign and the percent
    // sign. Sent raw, "&Co=1" would arrive as a fifth parameter and "#" would cut off the rest.
    o.model = "Pixel&Co=1 #2?+%";
    Rig rig(o);
    ASSERT_TRUE(rig.until([&] { return CountTo(server, "xdqfj") == 1; }));
    const auto reg = RequestsTo(server, "xdqfj");
    EXPECT_EQ(reg[0].target,
              "/standalone/api/xdqfj?a=3&b=dev-1&c=Pixel%26Co%3D1%20%232%3F%2B%25%20Linux%206&d=1");
    // Checks the same from the receiving side: four parameters, with c decoded back to the exact
    // model text and d still in its own place.
    EXPECT_EQ(reg[0].paramCount(), 4u);
    EXPECT_EQ(reg[0].param("c"), "Pixel&Co=1 #2?+% Linux 6");
    EXPECT_EQ(reg[0].param("d"), "1");
}

// --- the reply of the registration ---------------------------------------------------------------

struct ReplyCase {
    // Sent with status 200 in each case, so only the content of the reply decides the outcome.
    const char* body;
    int id;           // the id that gets registered, or -1
    bool parseError;  // "Player ID Couldnt be Parsed!" is logged
};
// GoogleTest finds this overload by the argument's type and shows the body in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.body;
}

class RegistrationReply : public ::testing::TestWithParam<ReplyCase> {};

// Each case runs a complete first start against a healthy server in which only the registration's
// reply differs.
TEST_P(RegistrationReply, OnlyANonNegativeDecimalIdRegisters) {
    const ReplyCase& c = GetParam();
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    // Has to follow ScriptHealthyApi, which scripts a valid id for the same path.
    server.reply("/standalone/api/xdqfj", {200, c.body});
    RigOptions o;
    o.apiUri = ApiOf(server);
    Rig rig(o);
    ASSERT_TRUE(rig.until([&] { return CountTo(server, "xdqfj") == 1; }));
    // The request has arrived, but its reply may still be on the way. A second of game frames lets
    // it be handled and gives a wrongly started poll time to appear.
    rig.frames(60);

    // Comparing the two booleans checks the absence of the message as well as its presence.
    EXPECT_EQ(rig.log().contains(bd::LogLevel::Error, "Player ID Couldnt be Parsed!"), c.parseError);
    if (c.id >= 0) {
        // The stored id is the parsed number, not the text received: " 12 " is stored as 12 and
        // "+7" as 7.
        EXPECT_EQ(rig.saved("krt_ds_krt_PID"), std::to_string(c.id));
        EXPECT_EQ(rig.saved("krt_ds_krt_rD"), "true");
        EXPECT_TRUE(rig.log().contains("Starting Poll"));
    } else {
        // Unregistered, nothing stored, and no poll in this run.
        EXPECT_FALSE(rig.hasSaved("krt_ds_krt_PID"));
        EXPECT_FALSE(rig.hasSaved("krt_ds_krt_rD"));
        EXPECT_FALSE(rig.hasSaved("krt_ds_krt_lD"));
        EXPECT_FALSE(rig.ds().IsRegistered());
        EXPECT_EQ(rig.ds().i_PlayerID, -1);
        EXPECT_FALSE(rig.log().contains("Starting Poll"));
        EXPECT_EQ(CountTo(server, "jpqkv"), 0u);
        EXPECT_EQ(CountTo(server, "ping"), 1u);  // the registration's own check only
    }
}

// Blanks around the number and a leading plus are accepted, and zero is a valid id. 99999999999 is
// above 2147483647, the largest 32-bit int, so it counts as unparsable, as does an object without
// "e".
INSTANTIATE_TEST_SUITE_P(
    Replies, RegistrationReply,
    ::testing::Values(ReplyCase{"{\"e\":\"42\"}", 42, false}, ReplyCase{"{\"e\":\" 12 \"}", 12, false},
                      ReplyCase{"{\"e\":\"+7\"}", 7, false}, ReplyCase{"{\"e\":\"0\"}", 0, false},
                      ReplyCase{"{\"e\":\"-5\"}", -1, true}, ReplyCase{"{\"e\":\"abc\"}", -1, true},
                      ReplyCase{"{\"e\":\"12abc\"}", -1, true},
                      ReplyCase{"{\"e\":\"99999999999\"}", -1, true}, ReplyCase{"{\"e\":\"\"}", -1, true},
                      ReplyCase{"{\"x\":\"42\"}", -1, true},
                      // Not a JSON object: the routine just ends.
                      ReplyCase{"garbage{", -1, false}, ReplyCase{"[42]", -1, false},
                      ReplyCase{"\"42\"", -1, false}, ReplyCase{"", -1, false}));

// --- connectivity check ----------------------------------------------------------------------

struct PingCase {
    int status;
    const char* body;
    // Whether the registration request is expected to follow the ping.
    bool connected;
};
// The quotes make a trailing blank or an empty body visible in the test output.
void PrintTo(const PingCase& c, std::ostream* os) {
    *os << c.status << " \"" << c.body << '"';
}

class ConnectivityCheck : public ::testing::TestWithParam<PingCase> {};

// The registration request is sent only after a successful check, so the number of requests to its
// endpoint shows how the ping was judged.
TEST_P(ConnectivityCheck, OnlyTheExactOKMeansAConnection) {
    const PingCase& c = GetParam();
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    server.reply("/standalone/api/ping", {c.status, c.body});
    RigOptions o;
    o.apiUri = ApiOf(server);
    Rig rig(o);
    // The check ends either way: the registration goes on, or the poll starts without it.
    ASSERT_TRUE(rig.until([&] { return rig.log().contains("Starting Poll"); }));
    EXPECT_EQ(CountTo(server, "xdqfj"), c.connected ? 1u : 0u);
    EXPECT_EQ(rig.log().contains("No Net Connection"), !c.connected);
}

// The body is compared whole and untrimmed, so lower case, a trailing blank or a newline each mean
// no connection. The status 500 case still connects because its body matches, while a 403 fails
// even with the right body.
INSTANTIATE_TEST_SUITE_P(Pings, ConnectivityCheck,
                         ::testing::Values(PingCase{200, "OK", true}, PingCase{200, "ok", false},
                                           PingCase{200, "OK ", false}, PingCase{200, "OK\n", false},
                                           PingCase{200, "", false}, PingCase{500, "OK", true},
                                           // A ping that finishes without a result ends the check.
                                           PingCase{403, "OK", false}));

// Follows the 403 further than the table above does: the check must end instead of hanging, and
// the poll must still save its first record under id -1.
TEST(Registration, APingAnswered403EndsTheCheckWithNoConnection) {
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    server.reply("/standalone/api/ping", {403, ""});
    RigOptions o;
    o.apiUri = ApiOf(server);
    Rig rig(o);
    ASSERT_TRUE(rig.until([&] { return rig.hasSaved("krt_ds_krt_lD"); }));
    EXPECT_TRUE(rig.log().contains("Logging out due to 403"));
    EXPECT_TRUE(rig.log().contains("No Net Connection"));
    EXPECT_FALSE(rig.ds().b_InternetAvailable);
    EXPECT_EQ(rig.saved("krt_ds_krt_lD"), "[" + LogRecord(kToday, -1, 1, 0) + "]");
    EXPECT_EQ(CountTo(server, "xdqfj"), 0u);
}

TEST(Registration, ARegistrationAnswered403StaysUnregisteredAndTheNextPollStepRegisters) {
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server, "42");
    // Replaces the healthy reply for this path only; ping keeps answering, so the refusal meets
    // the registration itself.
    server.reply("/standalone/api/xdqfj", {403, ""});
    RigOptions o;
    o.apiUri = ApiOf(server);
    o.interval = 5;
    Rig rig(o);
    ASSERT_TRUE(rig.until([&] { return rig.log().contains("Starting Poll"); }));
    // Game time, the clock the poll interval is measured against below.
    const double pollStart = rig.now();
    EXPECT_FALSE(rig.ds().IsRegistered());
    EXPECT_FALSE(rig.hasSaved("krt_ds_krt_PID"));
    EXPECT_EQ(CountTo(server, "xdqfj"), 1u);

    // Until the next poll step nothing is tried again: no storm of registrations.
    while (rig.now() < pollStart + 4.0) rig.frame();
    EXPECT_EQ(CountTo(server, "xdqfj"), 1u);
    EXPECT_EQ(CountTo(server, "jpqkv"), 0u);  // an unregistered device sends no reports

    server.reply("/standalone/api/xdqfj", {200, "{\"e\":\"42\"}"});
    ASSERT_TRUE(rig.until([&] { return rig.ds().IsRegistered(); }));
    // Only a lower bound, since the ping and the registration take some frames of their own after
    // the step.
    EXPECT_GE(rig.now(), pollStart + 5.0);
    EXPECT_EQ(rig.saved("krt_ds_krt_PID"), "42");
    EXPECT_EQ(CountTo(server, "xdqfj"), 2u);
    // The new poll sends what was recorded meanwhile, under the new id.
    ASSERT_TRUE(rig.until([&] { return rig.saved("krt_ds_krt_lD") == "[]"; }));
    // A single report shows that the records from before and after registration were merged, not
    // sent one by one.
    EXPECT_EQ(CountTo(server, "jpqkv"), 1u);
    EXPECT_EQ(RequestsTo(server, "jpqkv")[0].param("b"), "42");
}

// Starts on a port that refuses connections, then moves the address to a live server while the rig
// keeps running.
TEST(Registration, AnOfflineStartRegistersAtTheFirstPollStepThatFindsTheApi) {
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server, "42");
    RigOptions o;
    o.apiUri = closed.url("/standalone/api/");
    o.interval = 5;
    Rig rig(o);
    ASSERT_TRUE(rig.until([&] { return rig.hasSaved("krt_ds_krt_lD"); }));
    // The address is a static that the running component must read again for its next request; the
    // rig itself is not rebuilt.
    VQ_DataServices::s_ApiUri = ApiOf(server);  // the network comes back
    ASSERT_TRUE(
        rig.until([&] { return CountTo(server, "jpqkv") == 1 && rig.saved("krt_ds_krt_lD") == "[]"; }));
    EXPECT_EQ(rig.saved("krt_ds_krt_PID"), "42");
    // (T,-1,1,0), (T,-1,0,5) and the new poll's (T,42,0,0) travel as one report under id 42.
    EXPECT_EQ(RequestsTo(server, "jpqkv")[0].target, "/standalone/api/jpqkv?a=3&b=42&c=20240305&d=1&e=5");
    // Once for the offline start and once more after the registration succeeded.
    EXPECT_EQ(rig.log().count("Starting Poll"), 2);
}

}  // namespace
