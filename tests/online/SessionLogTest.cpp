// The session poll: play-time records, their stored form, the merge by day, the quit record, and
// what happens to records whose report fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "OnlineRig.h"
#include "support/LoopbackPort.h"
#include "support/TestHttpServer.h"

using namespace onlinetest;
using bd::test::LoopbackPort;
using bd::test::TestHttpServer;

namespace {

// Two different days, both before kToday, so stored records dated with them cannot merge with the
// record a start adds for itself.
constexpr int D = 20240301;
constexpr int E = 20240302;

std::string List(std::initializer_list<std::string> records) {
    std::string out = "[";
    // After the opening bracket the text has length 1, so the first record gets no comma; no
    // records at all give "[]".
    for (const auto& r : records) out += (out.size() > 1 ? "," : "") + r;
    return out + "]";
}

TEST(ReturnDate, WritesEightDigitsWithMonthAndDayPadded) {
    struct Case {
        int y, m, d, expected;
    };
    // The cases pad both parts, neither, and the day alone. Without padding, 5 March 2024 would
    // read 202435 instead of 20240305.
    for (const Case c : {Case{2024, 3, 5, 20240305}, Case{2024, 1, 1, 20240101}, Case{1999, 12, 31, 19991231},
                         Case{2025, 10, 9, 20251009}}) {
        const int got = VQ_DataServices::ReturnDate(Day(c.y, c.m, c.d));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(std::to_string(got).size(), 8u);
    }
}

// Only neighbours of the same day are merged. The first two records become d=1 and e=60; the last
// one is of that day too but stays a report of its own, because another day lies between.
TEST(SessionLog, NeighbouringRecordsOfOneDayTravelAsOneReportInOrder) {
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7,
                    List({LogRecord(D, 7, 1, 0), LogRecord(D, 7, 0, 60), LogRecord(E, 7, 0, 60),
                          LogRecord(D, 7, 0, 15)}));
    RigOptions o;
    o.apiUri = ApiOf(server);
    o.dataDir = dir.path();
    Rig rig(o);
    ASSERT_TRUE(
        rig.until([&] { return CountTo(server, "jpqkv") == 4 && rig.saved("krt_ds_krt_lD") == "[]"; }));
    rig.frames(10);

    // The three stored runs in order, then this start's own first record (today, count 1).
    const std::vector<std::string> expected{"a=3&b=7&c=20240301&d=1&e=60", "a=3&b=7&c=20240302&d=0&e=60",
                                            "a=3&b=7&c=20240301&d=0&e=15", "a=3&b=7&c=20240305&d=1&e=0"};
    EXPECT_EQ(ParameterLines(rig.log(), "&b=7&"), expected);
    std::vector<std::string> wire;
    // Keeps what follows the question mark, so the wire form can be compared with the logged form.
    for (const auto& r : RequestsTo(server, "jpqkv")) wire.push_back(r.target.substr(r.target.find('?') + 1));
    // The log must match in order, but separate transfers may reach the server in another order,
    // so both lists are sorted before they are compared.
    std::sort(wire.begin(), wire.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(wire, sorted);
    EXPECT_EQ(CountTo(server, "jpqkv"), 4u);
}

TEST(SessionLog, ARecordMadeBeforeRegistrationIsSentWithTheCurrentId) {
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7, List({LogRecord(D, -1, 0, 30)}));
    RigOptions o;
    o.apiUri = ApiOf(server);
    o.dataDir = dir.path();
    Rig rig(o);
    // Two reports: the stored record and the one this start adds for today.
    ASSERT_TRUE(rig.until([&] { return CountTo(server, "jpqkv") == 2; }));
    // The record was stored with pID -1, yet b is 7. at(0) throws if no such line was logged,
    // where plain indexing would be undefined.
    EXPECT_EQ(ParameterLines(rig.log(), "&c=20240301&").at(0), "a=3&b=7&c=20240301&d=0&e=30");
}

// Nothing can be delivered here, so the log only grows and each poll step shows as one more
// record.
TEST(SessionLog, PollStepsComeEveryIntervalWithTheNominalDuration) {
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7);
    RigOptions o;
    o.apiUri = closed.url("/standalone/api/");
    o.dataDir = dir.path();
    o.interval = 2;
    Rig rig(o);
    std::vector<double> steps;
    std::size_t seen = 0;
    // The condition doubles as a sampler: it runs before each frame and notes the game time
    // whenever the record count has changed.
    ASSERT_TRUE(rig.until([&] {
        if (rig.ds()._LogData.size() != seen) {
            seen = rig.ds()._LogData.size();
            steps.push_back(rig.now());
        }
        return seen == 3;
    }));
    // The later durations are exactly the interval of 2, not the measured gap, which may be a
    // little longer.
    EXPECT_EQ(rig.saved("krt_ds_krt_lD"),
              List({LogRecord(kToday, 7, 1, 0), LogRecord(kToday, 7, 0, 2), LogRecord(kToday, 7, 0, 2)}));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_GE(steps[1] - steps[0], 2.0);
    // The spare second leaves room for whole frames and for what a poll step does besides waiting.
    EXPECT_LT(steps[1] - steps[0], 3.0);
    EXPECT_GE(steps[2] - steps[1], 2.0);
    EXPECT_TRUE(rig.log().contains("Net Not Available"));
}

// Runs the rig from its first poll step until `seconds` of game time have passed since it, and
// returns the game time of that step.
double RunPastFirstStep(Rig& rig, double seconds) {
    // EXPECT rather than ASSERT, because GoogleTest's fatal checks can only be used in functions
    // that return void.
    EXPECT_TRUE(rig.until([&] { return rig.ds()._LogData.size() == 1; }));
    // The loop below goes a millisecond beyond the requested time, so that rounding in the summed
    // frame times cannot leave the clock just short of it.
    const double step = rig.now();
    while (rig.now() - step < seconds + 1e-3) rig.engine().runFrames(1);
    return step;
}

TEST(SessionLog, QuittingAppendsTheTimeSinceTheLastPollStep) {
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7);
    {
        RigOptions o;
        o.apiUri = closed.url("/standalone/api/");
        o.dataDir = dir.path();
        Rig rig(o);
        // 25 s is well inside the default interval of 60 s, so no second poll step adds a record
        // before the quit.
        RunPastFirstStep(rig, 25.0);
        rig.quit();
        // Read straight after quit() with no frame in between, so the record has to be written
        // during the quit itself.
        EXPECT_EQ(rig.saved("krt_ds_krt_lD"),
                  List({LogRecord(kToday, 7, 1, 0), LogRecord(kToday, 7, 0, 25)}));
    }
}

TEST(SessionLog, PausedTimeIsNotCounted) {
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7);
    RigOptions o;
    o.apiUri = closed.url("/standalone/api/");
    o.dataDir = dir.path();
    o.interval = 10;
    Rig rig(o);
    // Five seconds here and three after the pause make the 8 s expected at the end, still below
    // the interval of 10.
    RunPastFirstStep(rig, 5.0);
    rig.engine().clock().setTimeScale(0.f);  // what the pause menu does
    // 3600 frames would cover six intervals if paused time counted.
    rig.engine().runFrames(60 * 60);         // a minute of real time
    rig.engine().clock().setTimeScale(1.f);
    rig.engine().runFrames(3 * 60);
    EXPECT_EQ(rig.ds()._LogData.size(), 1u);  // the interval wait did not count the pause
    rig.quit();
    EXPECT_EQ(rig.saved("krt_ds_krt_lD"), List({LogRecord(kToday, 7, 1, 0), LogRecord(kToday, 7, 0, 8)}));
}

TEST(SessionLog, AFailedReportKeepsItsRecordsForTheNextSendAndA200RemovesThem) {
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    server.reply("/standalone/api/jpqkv", {500, "broken"});
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7);
    RigOptions o;
    o.apiUri = ApiOf(server);
    o.dataDir = dir.path();
    o.interval = 5;
    Rig rig(o);
    ASSERT_TRUE(rig.until([&] { return CountTo(server, "jpqkv") == 1; }));
    // Half a second of game time, too short for the next poll step at 5 s, so the log still holds
    // just the first record.
    rig.frames(30);  // the 500 has come back
    EXPECT_EQ(rig.ds()._LogData.size(), 1u);
    EXPECT_EQ(rig.saved("krt_ds_krt_lD"), List({LogRecord(kToday, 7, 1, 0)}));

    server.reply("/standalone/api/jpqkv", {200, ""});
    ASSERT_TRUE(rig.until([&] { return CountTo(server, "jpqkv") == 2; }));
    ASSERT_TRUE(rig.until([&] { return rig.saved("krt_ds_krt_lD") == "[]"; }));
    // The kept record and those of the poll steps since went out merged, at the first step
    // past the back-off of the failed flush (5 to 10 s after it).
    const auto second = RequestsTo(server, "jpqkv")[1];
    // Only the record made at the start has count 1, so this shows that the kept record was part
    // of the second report.
    EXPECT_EQ(second.param("d"), "1");
    const int e = std::stoi(second.param("e"));
    // The kept record adds 0 and each poll step since adds 5, so the sum depends on whether one or
    // two steps had passed.
    EXPECT_TRUE(e == 5 || e == 10) << second.target;
    EXPECT_EQ(CountTo(server, "jpqkv"), 2u);
    // The records must be gone from memory as well as from the file, or the next save would bring
    // them back.
    EXPECT_TRUE(rig.ds()._LogData.empty());
}

TEST(SessionLog, TheLogKeepsAtMostAThousandRecordsAndSaysWhenItDropsOne) {
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    bdtest::TempDir dir;
    std::string stored = "[";
    // The dates serve as serial numbers rather than real days: each is different, so the first one
    // left tells how many were dropped.
    for (int i = 0; i < 1000; ++i) stored += (i ? "," : "") + LogRecord(20230000 + i, 7, 0, i);
    stored += "]";
    StoreRegistered(dir.path(), 7, stored);
    RigOptions o;
    o.apiUri = closed.url("/standalone/api/");
    o.dataDir = dir.path();
    Rig rig(o);
    ASSERT_EQ(rig.ds()._LogData.size(), 1000u);
    // The size stays at 1000 when one record replaces another, so the wait looks at the date of
    // the newest instead.
    ASSERT_TRUE(rig.until([&] { return rig.ds()._LogData.back().date == kToday; }));

    EXPECT_EQ(rig.ds()._LogData.size(), 1000u);
    EXPECT_EQ(rig.ds()._LogData.front().date, 20230001);  // the oldest went
    EXPECT_TRUE(
        rig.log().contains(bd::LogLevel::Warning, "Session log is full: the oldest record was dropped"));
    // ordered_json keeps the keys in file order, so dump() below can equal LogRecord's text; the
    // plain json type would sort them by name.
    const auto file = nlohmann::ordered_json::parse(rig.saved("krt_ds_krt_lD"));
    ASSERT_EQ(file.size(), 1000u);
    EXPECT_EQ(file.front()["date"], 20230001);
    EXPECT_EQ(file.back().dump(), LogRecord(kToday, 7, 1, 0));
}

TEST(SessionLog, AStoredLogAboveTheBoundKeepsItsNewestRecords) {
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    bdtest::TempDir dir;
    std::string stored = "[";
    for (int i = 0; i < 1200; ++i) stored += (i ? "," : "") + LogRecord(20230000 + i, 7, 0, i);
    stored += "]";
    StoreRegistered(dir.path(), 7, stored);
    RigOptions o;
    o.apiUri = closed.url("/standalone/api/");
    o.dataDir = dir.path();
    Rig rig(o);
    // Checked before any further frame runs: the log is cut while it is loaded or started, not at
    // a later poll step. 1200 - 1000 = 200 go, which leaves 20230200 in front.
    ASSERT_EQ(rig.ds()._LogData.size(), 1000u);
    EXPECT_EQ(rig.ds()._LogData.front().date, 20230200);
    EXPECT_TRUE(rig.log().contains(bd::LogLevel::Warning,
                                   "Session log is full: the oldest 200 records were dropped"));
}

TEST(SessionLog, TheAccessKeyIsNeverLogged) {
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    server.reply("/standalone/api/jpqkv", {420, ""});  // retries too
    RigOptions o;
    o.apiUri = ApiOf(server);
    o.key = "ZEBRAKEYSECRET";
    o.interval = 1;
    Rig rig(o);
    // Waits for three requests so that the log covers repeated sends and not just a first attempt.
    ASSERT_TRUE(rig.until([&] { return CountTo(server, "jpqkv") >= 3; }));
    // Brings in the level report's endpoint, so its requests and log lines are checked as well.
    rig.ds().PVO_SendLevelPass(2, true);
    ASSERT_TRUE(rig.until([&] { return CountTo(server, "gqhni") >= 1; }));
    for (const auto& r : server.requests()) EXPECT_EQ(r.header("eduKey"), "ZEBRAKEYSECRET");
    // An empty capture would let the loop below pass without having looked at a single line.
    ASSERT_FALSE(rig.log().entries().empty());
    for (const auto& e : rig.log().entries())
        EXPECT_EQ(e.message.find("ZEBRAKEYSECRET"), std::string::npos) << e.message;
}

}  // namespace
