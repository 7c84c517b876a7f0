// Level results: the queue, its stored form, the merge by level and what a failed report keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "OnlineRig.h"
#include "support/LoopbackPort.h"
#include "support/TestHttpServer.h"

using namespace onlinetest;
using bd::test::LoopbackPort;
using bd::test::ScriptedReply;
using bd::test::TestHttpServer;

namespace {

// Builds the stored text of a queue from pairs of level id and fail flag. Right after the opening
// bracket the length is 1, so the first record gets no comma and later ones do. An empty list
// gives "[]", the same text the tests wait for as the sign of an emptied store.
std::string Queue(const std::vector<std::pair<int, bool>>& results) {
    std::string out = "[";
    for (const auto& [id, fail] : results) out += (out.size() > 1 ? "," : "") + LevelRecord(id, fail);
    return out + "]";
}

// Expected parameter line of one report. The label keeps its plain space here because these lines
// are compared with the log; in the request target the same space appears as %20.
std::string Report(const std::string& label, int e) {
    return "a=3&b=7&c=20240305&d=" + label + "&e=" + std::to_string(e);
}

// In each pair the first value is the level id and the second is true for a failure, false for a
// pass. The order of the pairs matters, since only neighbours are merged.
struct MergeCase {
    std::vector<std::pair<int, bool>> queue;
    std::vector<std::string> reports;  // parameter strings in the order they are sent
};
// Found by GoogleTest through the type's namespace, so a failing case prints readably: the first
// queue below shows as (5,f)(5,f)(5,p)(6,f).
void PrintTo(const MergeCase& c, std::ostream* os) {
    for (const auto& [id, fail] : c.queue) *os << "(" << id << (fail ? ",f)" : ",p)");
}

class LevelResultMerge : public ::testing::TestWithParam<MergeCase> {};

// The queue is written to disk before the rig exists, so the reports come from loading and
// flushing stored results, with no call to PVO_SendLevelPass. Waiting for "[]" as well as the
// request count matters: a request reaches the server before its reply has removed the results
// from the store.
TEST_P(LevelResultMerge, NeighbouringResultsOfOneLevelTravelAsOneReport) {
    const MergeCase& c = GetParam();
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7, "", Queue(c.queue));
    RigOptions o;
    o.apiUri = ApiOf(server);
    o.dataDir = dir.path();
    Rig rig(o);
    // The flush at creation of a registered device sends what is stored.
    ASSERT_TRUE(rig.until(
        [&] { return CountTo(server, "gqhni") == c.reports.size() && rig.saved("krt_ds_krt_lfD") == "[]"; }));
    // Gives a surplus or repeated report time to appear; without these frames the counts below
    // would only repeat what the wait already established.
    rig.frames(20);
    EXPECT_EQ(ParameterLines(rig.log(), "&d=Level"), c.reports);
    EXPECT_EQ(CountTo(server, "gqhni"), c.reports.size());
    // The five parameters are a to e. The raw target is searched because a decoded parameter would
    // no longer show how the space was escaped.
    for (const auto& r : RequestsTo(server, "gqhni")) {
        EXPECT_EQ(r.paramCount(), 5u);
        EXPECT_NE(r.target.find("&d=Level"), std::string::npos);
        EXPECT_NE(r.target.find(":%20"), std::string::npos) << r.target;  // the label's space
    }
    EXPECT_TRUE(rig.ds()._LevelFailData.empty());
}

// The first result of a run picks the label. A run that starts with a failure counts its whole
// length, so fail, fail, pass on level 5 gives LevelFail with e=3. A run that starts with a pass
// is reported with e=1 however long it is. The third case shows that level 4 is not merged across
// the level 5 result between its two failures, and the last that level 0 is an ordinary id.
INSTANTIATE_TEST_SUITE_P(Queues, LevelResultMerge,
                         ::testing::Values(MergeCase{{{5, true}, {5, true}, {5, false}, {6, true}},
                                                     {Report("LevelFail: 5", 3), Report("LevelFail: 6", 1)}},
                                           MergeCase{{{5, false}, {5, true}}, {Report("LevelSuccess: 5", 1)}},
                                           MergeCase{{{4, true}, {5, true}, {4, true}},
                                                     {Report("LevelFail: 4", 1), Report("LevelFail: 5", 1),
                                                      Report("LevelFail: 4", 1)}},
                                           MergeCase{{{0, false}, {0, false}},
                                                     {Report("LevelSuccess: 0", 1)}}));

// Holds a registered device's save folder plus two addresses: a server that answers and a port
// that refuses. Rigs are locals of the test bodies, so they are destroyed before the folder and
// server they use.
class LevelResults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.running());
        ScriptHealthyApi(server);
        StoreRegistered(dir.path(), 7);
    }
    RigOptions online() {
        RigOptions o;
        o.apiUri = ApiOf(server);
        o.dataDir = dir.path();
        return o;
    }
    // Differs from online() in the address alone, so a rig started this way reads the same save
    // folder and registration.
    RigOptions offline() {
        RigOptions o = online();
        o.apiUri = closed.url("/standalone/api/");
        return o;
    }
    TestHttpServer server;
    LoopbackPort closed{LoopbackPort::Mode::Refusing};
    bdtest::TempDir dir;
};

TEST_F(LevelResults, StartingRegisteredWithAnEmptyQueueChecksAndSendsNothing) {
    Rig rig(online());
    // Waiting for the start-up requests gives the zero below its meaning; checked at once, it
    // would hold simply because nothing had been sent yet.
    ASSERT_TRUE(rig.until([&] { return CountTo(server, "ping") >= 2 && CountTo(server, "jpqkv") == 1; }));
    rig.frames(20);
    EXPECT_EQ(CountTo(server, "gqhni"), 0u);
}

TEST_F(LevelResults, AFailureOfLevelTwelveGoesOutWithItsLabelEscaped) {
    Rig rig(online());
    rig.frames(5);
    rig.ds().PVO_SendLevelPass(12, true);
    rig.ds().PVO_SendLevelPass(13, false);
    ASSERT_TRUE(
        rig.until([&] { return CountTo(server, "gqhni") == 2 && rig.saved("krt_ds_krt_lfD") == "[]"; }));
    std::vector<std::string> targets;
    for (const auto& r : RequestsTo(server, "gqhni")) targets.push_back(r.target);
    // Sorted because the order in which two separate requests reach the server is not what this
    // test pins down. The levels differ, so the two results stay two reports.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{
                           "/standalone/api/gqhni?a=3&b=7&c=20240305&d=LevelFail:%2012&e=1",
                           "/standalone/api/gqhni?a=3&b=7&c=20240305&d=LevelSuccess:%2013&e=1"}));
    for (const auto& r : RequestsTo(server, "gqhni")) EXPECT_EQ(r.header("eduKey"), "QUIVERPLANKTON");
}

TEST_F(LevelResults, TwoResultsAtOnceGoOutAsOneReport) {
    Rig rig(online());
    rig.frames(5);
    // No frame runs between the two calls. Both results belong to level 5 and are failures, so
    // they merge into one report with e=2.
    rig.ds().PVO_SendLevelPass(5, true);
    rig.ds().PVO_SendLevelPass(5, true);
    ASSERT_TRUE(rig.until([&] { return rig.saved("krt_ds_krt_lfD") == "[]"; }));
    rig.frames(20);
    const auto sent = RequestsTo(server, "gqhni");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("d"), "LevelFail: 5");
    EXPECT_EQ(sent[0].param("e"), "2");
}

TEST_F(LevelResults, AResultQueuedOfflineIsStoredAndSentWithTheNextOneThatFindsTheApi) {
    Rig rig(offline());
    rig.frames(5);
    rig.ds().PVO_SendLevelPass(3, false);
    ASSERT_TRUE(rig.until([&] { return rig.log().count("No Net Connection") >= 3; }));
    rig.frames(5);
    // The unsent result must survive in both places: the save file, for a later start, and the
    // list in memory, for the next send of this run.
    EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), Queue({{3, false}}));
    EXPECT_EQ(rig.ds()._LevelFailData.size(), 1u);

    // The address is a static member, so the running rig can be pointed at the live server without
    // a restart. The next call then carries the kept result along with the new one.
    VQ_DataServices::s_ApiUri = ApiOf(server);
    rig.ds().PVO_SendLevelPass(4, true);
    ASSERT_TRUE(
        rig.until([&] { return CountTo(server, "gqhni") == 2 && rig.saved("krt_ds_krt_lfD") == "[]"; }));
    // Compared unsorted: the older result must be logged first. Levels 3 and 4 differ, so nothing
    // merges.
    EXPECT_EQ(ParameterLines(rig.log(), "&d=Level"),
              (std::vector<std::string>{Report("LevelSuccess: 3", 1), Report("LevelFail: 4", 1)}));
}

TEST_F(LevelResults, TheQueueKeepsAtMostAThousandResultsAndSaysWhenItDropsOne) {
    std::vector<std::pair<int, bool>> many;
    // Fills the queue exactly to its bound with ids 0 to 999, even ids being failures. One more
    // result then pushes out id 0, which leaves id 1, a pass, at the front.
    for (int i = 0; i < 1000; ++i) many.push_back({i, i % 2 == 0});
    WriteStored(dir.path(), "krt_ds_krt_lfD", Queue(many));
    Rig rig(offline());
    ASSERT_EQ(rig.ds()._LevelFailData.size(), 1000u);
    rig.ds().PVO_SendLevelPass(4242, true);
    EXPECT_EQ(rig.ds()._LevelFailData.size(), 1000u);
    EXPECT_EQ(rig.ds()._LevelFailData.front().levelID, 1);
    EXPECT_EQ(rig.ds()._LevelFailData.back().levelID, 4242);
    EXPECT_TRUE(rig.log().contains(bd::LogLevel::Warning,
                                   "Level result queue is full: the oldest result was dropped"));
    // No frame has run since the call, so the store must be written by the call itself. The
    // ordered JSON type keeps the keys in file order, which lets dump() be compared with the
    // record text.
    const auto file = nlohmann::ordered_json::parse(rig.saved("krt_ds_krt_lfD"));
    ASSERT_EQ(file.size(), 1000u);
    EXPECT_EQ(file.front().dump(), LevelRecord(1, false));
    EXPECT_EQ(file.back().dump(), LevelRecord(4242, true));
}

TEST_F(LevelResults, AStoredQueueAboveTheBoundKeepsItsNewestResults) {
    std::vector<std::pair<int, bool>> many;
    // Five results above the bound: ids 0 to 4 are dropped on loading, so the list runs from 5 to
    // 1004.
    for (int i = 0; i < 1005; ++i) many.push_back({i, true});
    WriteStored(dir.path(), "krt_ds_krt_lfD", Queue(many));
    Rig rig(offline());
    ASSERT_EQ(rig.ds()._LevelFailData.size(), 1000u);
    EXPECT_EQ(rig.ds()._LevelFailData.front().levelID, 5);
    EXPECT_EQ(rig.ds()._LevelFailData.back().levelID, 1004);
    EXPECT_TRUE(rig.log().contains(bd::LogLevel::Warning,
                                   "Level result queue is full: the oldest 5 results were dropped"));
    // The trimmed list is also written back, so the file shrinks to the bound without a new result
    // being queued.
    EXPECT_EQ(nlohmann::ordered_json::parse(rig.saved("krt_ds_krt_lfD")).size(), 1000u);
}

// A report that fails keeps its results; the next send carries them merged; a 200 removes them.
class FailedLevelReport : public LevelResults, public ::testing::WithParamInterface<bool> {};

TEST_P(FailedLevelReport, KeepsItsResultsUntilA200) {
    const bool answered500 = GetParam();
    // Held by pointer so that the test can destroy the server while its reply is still under way.
    auto first = std::make_unique<TestHttpServer>();
    ASSERT_TRUE(first->running());
    ScriptHealthyApi(*first);
    if (answered500) {
        first->reply("/standalone/api/gqhni", {500, "broken"});
    } else {
        // The reply starts, then stalls; when the server goes, the connection closes mid-body.
        ScriptedReply never{200, "never finished"};
        // One byte every 30 seconds stretches this short body over minutes, so the reply is still
        // incomplete when the server is destroyed.
        never.chunkSize = 1;
        never.chunkInterval = std::chrono::seconds(30);
        first->reply("/standalone/api/gqhni", never);
    }
    RigOptions o = online();
    o.apiUri = ApiOf(*first);
    Rig rig(o);
    rig.frames(5);
    rig.ds().PVO_SendLevelPass(5, true);
    // The request must have arrived before the server goes; otherwise the test would exercise a
    // refused connection instead of a broken reply.
    ASSERT_TRUE(rig.until([&] { return CountTo(*first, "gqhni") == 1; }));
    if (!answered500) first.reset();  // the connection closes without a reply
    // Waits until the report has been settled either way. The empty check has to come first, as
    // front() on an empty vector is undefined; if the result was wrongly removed, the size
    // assertion below fails instead of the wait timing out.
    ASSERT_TRUE(rig.until(
        [&] { return rig.ds()._LevelFailData.empty() || !rig.ds()._LevelFailData.front().inFlight; }));
    ASSERT_EQ(rig.ds()._LevelFailData.size(), 1u);
    EXPECT_TRUE(rig.log().contains(answered500 ? "UNKNOWN STATUS:HTTP/1.1 500 Internal Server Error"
                                               : "STATUS NOT FOUND"));
    EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), Queue({{5, true}}));

    // Switches to the fixture's healthy server. The kept failure and the new one are neighbours on
    // level 5, so they arrive as one report with e=2.
    VQ_DataServices::s_ApiUri = ApiOf(server);
    rig.ds().PVO_SendLevelPass(5, true);
    ASSERT_TRUE(rig.until([&] { return rig.saved("krt_ds_krt_lfD") == "[]"; }));
    const auto sent = RequestsTo(server, "gqhni");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("d"), "LevelFail: 5");
    EXPECT_EQ(sent[0].param("e"), "2");
    EXPECT_TRUE(rig.ds()._LevelFailData.empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedLevelReport, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Answered500" : "NotAnswered"; });

TEST(LevelResultsUnregistered, AreQueuedAndStoredWithoutARequestAndSentAfterRegistration) {
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server, "7");
    // No registration is stored and the 403 refuses one, so the device stays unregistered while
    // the results are queued.
    server.reply("/standalone/api/xdqfj", {403, ""});
    RigOptions o;
    o.apiUri = ApiOf(server);
    o.interval = 2;
    Rig rig(o);
    ASSERT_TRUE(rig.until([&] { return rig.log().contains("Starting Poll"); }));
    rig.ds().PVO_SendLevelPass(1, true);
    rig.ds().PVO_SendLevelPass(1, false);
    EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), Queue({{1, true}, {1, false}}));
    // Changing the scripted reply lets a later poll succeed; the short interval set above keeps
    // that wait brief.
    server.reply("/standalone/api/xdqfj", {200, "{\"e\":\"7\"}"});
    ASSERT_TRUE(rig.until([&] { return rig.ds().IsRegistered(); }));
    rig.frames(30);
    EXPECT_EQ(CountTo(server, "gqhni"), 0u);  // still waiting for the next result
    // This result sets off the sending of the whole queue. The failure and pass on level 1 merge
    // into LevelFail with e=2, and the pass on level 2 follows as its own report.
    rig.ds().PVO_SendLevelPass(2, false);
    ASSERT_TRUE(rig.until([&] { return rig.saved("krt_ds_krt_lfD") == "[]"; }));
    EXPECT_EQ(ParameterLines(rig.log(), "&d=Level"),
              (std::vector<std::string>{Report("LevelFail: 1", 2), Report("LevelSuccess: 2", 1)}));
}

}  // namespace

namespace {

// The stored form the save store's record lists take (see StoredForm::encodeRecords).
nlohmann::ordered_json LevelQueueJson(const std::vector<VQ_DataServices::LevelPassData>& records) {
    // Made an array explicitly, because a default-constructed JSON value would dump as null for an
    // empty queue instead of []. The ordered type keeps the keys as inserted, so the text can be
    // compared byte for byte.
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const auto& r : records)
        arr.push_back(nlohmann::ordered_json{{"levelID", r.levelID}, {"b_Fail", r.b_Fail}});
    return arr;
}
nlohmann::ordered_json LogJson(const std::vector<VQ_DataServices::LogData>& records) {
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const auto& r : records)
        arr.push_back(nlohmann::ordered_json{
            {"date", r.date}, {"pID", r.pID}, {"count", r.count}, {"duration", r.duration}});
    return arr;
}

}  // namespace

// The queues are written straight into a kept buffer; the text must be the one a record list of
// the same fields gets from the save store, or a later start could not read it back.
TEST(QueueStoredForm, EncodedQueuesMatchTheSaveStoresRecordLists) {
    using LP = VQ_DataServices::LevelPassData;
    using LD = VQ_DataServices::LogData;
    // Covers the empty list, a lone record, separators, a negative id and both ends of the int
    // range. The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int
    // literal.
    const std::vector<std::vector<LP>> levelQueues = {
        {},
        {{0, false}},
        {{31, true}, {0, false}, {-5, true}},
        {{2147483647, false}, {-2147483647 - 1, true}},
    };
    // The buffer starts with other text and is reused from queue to queue, so an encoder that
    // appended instead of replacing would fail at the first comparison.
    std::string out = "left over from before";
    for (const auto& q : levelQueues) {
        VQ_DataServices::VO_EncodeLevelQueue(q, out);
        EXPECT_EQ(out, LevelQueueJson(q).dump());
        EXPECT_EQ(nlohmann::ordered_json::parse(out), LevelQueueJson(q));
    }
    // The same idea with four integer fields: an empty log, a negative pID with a zero duration,
    // and two records that reach both int limits.
    const std::vector<std::vector<LD>> logs = {
        {},
        {{20261223, -1, 1, 0}},
        {{20240305, 7, 3, 125}, {19991231, 2147483647, -2147483647 - 1, 86400}},
    };
    for (const auto& q : logs) {
        VQ_DataServices::VO_EncodeLog(q, out);
        EXPECT_EQ(out, LogJson(q).dump());
    }
}
