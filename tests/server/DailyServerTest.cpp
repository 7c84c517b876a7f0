// The daily challenge through the real server and the real game binary on loopback: runs are
// answered at once, verified by playing them again, ranked; runs that are damaged, of another
// challenge, with impossible frame times or an edited score are rejected with their reason and
// never ranked; nicknames are unique per day; a flood is limited; and the verification queue
// survives a SIGKILL of the server with nothing lost.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "ServerTestSupport.h"
#include "app/Replay.h"
#include "levels/DailyChallenge.h"
#include "platform/core/Base64.h"
#include "platform/input/InputTape.h"

using namespace servertest;
using nlohmann::json;

namespace {

// The day is a plain number in the form of 20240101, counted in UTC like the server's. It is read
// from the clock at each call, so no test carries a fixed date for the current day.
int today() {
    return daily::UtcDay(static_cast<std::int64_t>(std::time(nullptr)));
}

std::string beltdrop() {
    return (BinaryDir() / "beltdrop").string();
}

// One autoplayed attempt at a day's challenge, recorded; its bytes.
std::string recordRun(const TempDir& dir, const std::string& name, std::vector<std::string> extra = {}) {
    const auto file = dir.path() / (name + ".bdreplay");
    std::vector<std::string> argv{beltdrop(), "sim", "--autoplay", "--record", file.string()};
    if (std::find(extra.begin(), extra.end(), "--daily") == extra.end()) {
        argv.push_back("--daily");
        argv.push_back(std::to_string(today()));
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    const ProgramResult r = RunProgram(argv, 120);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFile(file);
}

// A refused file fails the test through EXPECT, since ASSERT can't be used in a function that
// returns a value; the caller still gets a Replay back.
Replay decoded(const std::string& bytes) {
    Replay r;
    std::string error;
    Replay::Refusal refusal;
    EXPECT_TRUE(Replay::decode(bytes, r, error, refusal)) << error;
    return r;
}

// The tape with `edit` applied to every frame (it returns whether it changed the frame).
std::string editTape(const std::string& tape,
                     const std::function<void(std::uint64_t, bd::TapeFrame&)>& edit) {
    // Frames are read and written again one by one, so the result is a well-formed tape. What the
    // server then objects to is the content of the frames, not damage to the file.
    bd::InputTapeReader reader(tape);
    bd::InputTapeWriter writer;
    bd::TapeFrame f;
    while (reader.next(f)) {
        // framesRead() already counts the frame just read, so the first frame is passed to edit as
        // number 0.
        edit(reader.framesRead() - 1, f);
        writer.append(f);
    }
    return writer.bytes();
}

// Gives the player id as text, or an empty string when the reply is not JSON or has no id. Each
// new device name makes a new player, which is how the tests get several players on one server.
std::string registerPlayer(int port, const std::string& device) {
    const HttpReply r = Api(port, "xdqfj?a=3&b=" + device + "&c=PC%20Linux&d=1");
    const json j = json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("e") ? j["e"].get<std::string>() : "";
}

// Sent with each daily request made by the helpers; a submission without it is answered 403, as
// the "no key" case below checks.
const std::map<std::string, std::string> kKey{{"eduKey", "QUIVERPLANKTON"},
                                              {"Content-Type", "application/x-www-form-urlencoded"}};

// More than a read: the server notes that the player was handed the challenge. A submission from a
// player who never asked is answered 422, and the time allowed for a run counts from here, so this
// call comes before submit().
HttpReply challenge(int port, const std::string& player) {
    return Request(port, "GET", "/standalone/daily/v1/challenge?a=3&b=" + player, kKey);
}

// The claimed score travels beside the file, so a test can make the two disagree. Base64Url keeps
// '+' and '/' out of the form body, where '+' would be read as a space. The default day is worked
// out anew at each call.
HttpReply submit(int port, const std::string& player, const std::string& bytes, int score,
                 int day = today()) {
    return Request(port, "POST", "/standalone/daily/v1/runs", kKey,
                   "a=3&b=" + player + "&c=" + std::to_string(day) + "&d=" + std::to_string(score) +
                       "&e=" + bd::Base64UrlEncode(bytes));
}

json board(int port, const std::string& player) {
    const HttpReply r = Request(port, "GET", "/standalone/daily/v1/board?a=3&b=" + player, kKey);
    return json::parse(r.body, nullptr, false);
}

// The board once the player's runs are all decided.
json settledBoard(int port, const std::string& player, int seconds = 60) {
    json b;
    for (int i = 0; i < seconds * 10; ++i) {
        b = board(port, player);
        if (b.is_object() && b["pending"] == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return b;
}

// The score the game wrote into the file, not one computed from the input; it is the honest claim
// to send with an unedited run.
int scoreOf(const std::string& bytes) {
    return decoded(bytes).summary["score"].get<int>();
}

// The directory is declared before the server, so it is destroyed after it and outlives the
// process that keeps its data there. Each test calls start() itself, because the arguments differ.
struct DailyServer : ::testing::Test {
    TempDir dir;
    std::unique_ptr<ServerProcess> server;
    int port = 0;
    // Rate limiting is off by default so that tests may send many requests in a row; the flood
    // test passes an empty list to keep the server's own limit.
    void start(std::vector<std::string> args = {"--rate-limit", "0"}) {
        server = std::make_unique<ServerProcess>(dir.path() / "server", args);
        ASSERT_TRUE(server->start()) << server->output();
        port = server->port();
    }
};

TEST_F(DailyServer, AnAutoplayedRunIsVerifiedAndRankedAndItsEditsAreRejected) {
    start();
    const std::string player = registerPlayer(port, "dev-a");
    ASSERT_FALSE(player.empty());
    const json c = json::parse(challenge(port, player).body, nullptr, false);
    ASSERT_TRUE(c.is_object());
    EXPECT_EQ(c["day"], today());
    EXPECT_EQ(c["levelText"], daily::GeneratedLevelText(today()))
        << "the server hands out the day's generated tower";

    const std::string run = recordRun(dir, "run");
    const int score = scoreOf(run);
    ASSERT_GT(score, 0);
    const HttpReply sent = submit(port, player, run, score);
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(json::parse(sent.body)["status"], "pending") << "answered before the check";
    const json b = settledBoard(port, player);
    ASSERT_TRUE(b["you"].is_object()) << b.dump();
    EXPECT_EQ(b["you"]["rank"], 1);
    EXPECT_EQ(b["you"]["score"], score);
    // Without a nickname the name is the id padded to four digits: id 1 gives "Player 0001". The
    // three zeros written here fit ids of one digit, which a fresh server hands out first.
    EXPECT_EQ(b["top"][0]["name"], "Player 000" + player);
    EXPECT_EQ(b["latest"]["status"], "verified");

    // The same file again (a retry whose reply was lost) is the same run.
    EXPECT_EQ(json::parse(submit(port, player, run, score).body)["run"], json::parse(sent.body)["run"]);

    // Edited: the score in the submission, the score in the file, one frame of input.
    Replay scoreEdited = decoded(run);
    // Only the summary changes; the tape still plays to the old score. The case below claims the
    // same score + 100, so claim and file agree and only playing the run again can tell.
    scoreEdited.summary["score"] = score + 100;
    Replay inputEdited = decoded(run);
    bool changed = false;
    inputEdited.tape = editTape(inputEdited.tape, [&](std::uint64_t, bd::TapeFrame& f) {
        // Takes the first held frame that moves sideways, and shifts position and delta by the
        // same 150 so that the two still fit each other. The flag keeps it to one frame.
        if (!changed && f.held && f.delta.x != 0.f) {
            f.position.x += 150.f;
            f.delta.x += 150.f;
            changed = true;
        }
    });
    // Without such a frame the tape would be unedited and the third case would test nothing.
    ASSERT_TRUE(changed);
    struct Case {
        const char* what;
        std::string bytes;
        int claimed;
        const char* kind;
    } cases[] = {{"claimed score", run, score + 1, "score:"},
                 {"score in the file", scoreEdited.encode(), score + 100, "reproduce:"},
                 {"one input frame", inputEdited.encode(), score, "reproduce:"}};
    for (const Case& k : cases) {
        ASSERT_EQ(submit(port, player, k.bytes, k.claimed).status, 200) << k.what;
        const json after = settledBoard(port, player);
        EXPECT_EQ(after["latest"]["status"], "rejected") << k.what;
        // rfind(kind, 0) looks at position 0 only, so a result of 0 means that the reason starts
        // with the kind.
        EXPECT_EQ(after["latest"]["reason"].get<std::string>().rfind(k.kind, 0), 0u)
            << k.what << ": " << after["latest"]["reason"];
        EXPECT_EQ(after["you"]["score"], score) << k.what << " is not ranked";
        EXPECT_EQ(after["players"], 1);
    }
}

TEST_F(DailyServer, BadRunsAreRefusedOrRejectedWithTheirReasonAndNeverRanked) {
    start();
    const std::string player = registerPlayer(port, "dev-bad");
    ASSERT_EQ(challenge(port, player).status, 200);
    const std::string run = recordRun(dir, "good");
    const int score = scoreOf(run);

    // Refused at once, with a reason.
    const std::string big(600 * 1024, 'x');
    // The requests are sent while the array is being filled, in the order written; the loop after
    // it only compares the replies.
    struct Refused {
        const char* what;
        HttpReply reply;
        int status;
    } refused[] = {
        {"too large", submit(port, player, big, 1), 413},
        {"not base64",
         Request(port, "POST", "/standalone/daily/v1/runs", kKey,
                 "a=3&b=" + player + "&c=" + std::to_string(today()) + "&d=1&e=%25%25"),
         400},
        {"a day not yet begun", submit(port, player, run, score, daily::NextDay(today())), 422},
        {"a closed day", submit(port, player, run, score, 20240101), 422},
        {"no key", Request(port, "POST", "/standalone/daily/v1/runs", {}, "a=3&b=" + player), 403},
        {"unknown player", submit(port, "999999", run, score), 404},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(r.reply.status, r.status) << r.what << ": " << r.reply.body;
        EXPECT_FALSE(r.reply.body.empty()) << r.what;
    }

    // Taken, then rejected by the check.
    Replay future = decoded(run);
    // The file is otherwise whole, so it must be turned down for its version and not as damaged.
    future.formatVersion = 2;
    // A genuine run of the day before, submitted as today's: the mismatch lies inside the file,
    // not in the day sent with it.
    Replay otherDay =
        decoded(recordRun(dir, "yesterday", {"--daily", std::to_string(daily::PreviousDay(today()))}));
    const auto level = dir.path() / "other.txt";
    WriteFile(level, daily::GeneratedLevelText(20240101));
    // Recorded with today's day but the tower of 20240101, so the day alone matches and the level
    // must be compared too.
    const std::string otherLevel = recordRun(dir, "other", {"--level-file", level.string()});
    Replay slowFrame = decoded(run);
    slowFrame.tape = editTape(slowFrame.tape, [](std::uint64_t n, bd::TapeFrame& f) {
        // One long frame among normal ones is enough for a rejection; the tape has to be longer
        // than 100 frames for the edit to take hold.
        if (n == 100) f.dt = 0.5f;
    });
    Replay quickFrames = decoded(run);
    quickFrames.tape = editTape(quickFrames.tape, [](std::uint64_t, bd::TapeFrame& f) { f.dt = 0.0001f; });
    const std::string otherSeed = recordRun(dir, "seed", {"--seed", "5"});
    const std::string whole = run;
    struct Rejected {
        const char* what;
        std::string bytes;
        const char* kind;
    } rejected[] = {
        {"truncated", whole.substr(0, whole.size() / 2), "damaged:"},
        {"a damaged byte",
         [&] {
             std::string b = whole;
             // Flips a single bit and keeps the length, so the file can't be told from a good one
             // by its size.
             b[b.size() / 2] ^= 0x40;
             return b;
         }(),
         "damaged:"},
        {"a future format", future.encode(), "version:"},
        {"another day", otherDay.encode(), "challenge:"},
        {"another level", otherLevel, "challenge:"},
        {"another seed", otherSeed, "challenge:"},
        {"a frame of half a second", slowFrame.encode(), "frame-time:"},
        {"frames of a tenth of a millisecond", quickFrames.encode(), "frame-time:"},
    };
    for (const Rejected& r : rejected) {
        const HttpReply sent = submit(port, player, r.bytes, score);
        ASSERT_EQ(sent.status, 200) << r.what << ": " << sent.body;
        // Each run is settled before the next is sent, so "latest" is the run of this case. No
        // good run has been sent for this player yet, which is why "you" must be null.
        const json b = settledBoard(port, player);
        EXPECT_EQ(b["latest"]["status"], "rejected") << r.what;
        EXPECT_EQ(b["latest"]["reason"].get<std::string>().rfind(r.kind, 0), 0u)
            << r.what << ": " << b["latest"];
        EXPECT_TRUE(b["you"].is_null()) << r.what << " is ranked";
    }

    // A run whose frames outlast the time since the challenge was handed out.
    Replay slow = decoded(run);
    // Each frame alone passes the frame-time check, but together they add up: 1,000 frames of a
    // tenth of a second make 100 seconds, more than has gone by since the challenge was handed
    // out.
    slow.tape = editTape(slow.tape, [](std::uint64_t, bd::TapeFrame& f) { f.dt = 0.1f; });
    ASSERT_EQ(submit(port, player, slow.encode(), score).status, 200);
    const json b = settledBoard(port, player);
    EXPECT_EQ(b["latest"]["reason"].get<std::string>().rfind("wall-time:", 0), 0u) << b["latest"];

    // Another player that was never handed the challenge.
    const std::string stranger = registerPlayer(port, "dev-stranger");
    // Must come before the stranger's challenge() call below; after it the same submission is
    // taken and fails only as a copy.
    EXPECT_EQ(submit(port, stranger, run, score).status, 422);
    // Another player's copy of a verified run.
    ASSERT_EQ(submit(port, player, run, score).status, 200);
    // Waits for the original to be verified, so that the stranger's run is compared with one
    // already decided.
    ASSERT_TRUE(settledBoard(port, player)["you"].is_object());
    ASSERT_EQ(challenge(port, stranger).status, 200);
    ASSERT_EQ(submit(port, stranger, run, score).status, 200);
    const json copy = settledBoard(port, stranger);
    EXPECT_EQ(copy["latest"]["reason"].get<std::string>().rfind("copy:", 0), 0u) << copy["latest"];
    EXPECT_EQ(copy["players"], 1);
}

TEST_F(DailyServer, AnOperatorsLevelIsTheDaysChallengeAndTheSummaryCountsItsRuns) {
    start();
    const std::map<std::string, std::string> admin{{"Authorization", "Bearer " + server->adminToken()}};
    const std::string path = "/admin/api/daily/" + std::to_string(today());
    // The text of another day is a valid level that differs from today's. Cutting its last four
    // characters, "end" and the newline, leaves the level list open so that a second level can be
    // appended.
    std::string twoLevels = daily::GeneratedLevelText(20240101);
    twoLevels.resize(twoLevels.size() - 4);  // without its "end"
    const HttpReply bad =
        Request(server->adminPort(), "POST", path, admin, twoLevels + "LEVEL 2\nA\n1\nB\n1\nC\n1\nend\n");
    EXPECT_EQ(bad.status, 422) << "a daily challenge is one level";
    EXPECT_EQ(Request(server->adminPort(), "POST", path, {}, "x").status, 401);
    const std::string text = daily::GeneratedLevelText(20240101);
    // Published before any player asks, so the challenge handed out below is already the
    // operator's.
    ASSERT_EQ(Request(server->adminPort(), "POST", path, admin, text).status, 200);

    const std::string player = registerPlayer(port, "dev-pub");
    const json c = json::parse(challenge(port, player).body, nullptr, false);
    EXPECT_EQ(c["levelText"], text);
    EXPECT_TRUE(c["published"].get<bool>());
    const auto file = dir.path() / "published.txt";
    WriteFile(file, text);
    const std::string onPublished = recordRun(dir, "published", {"--level-file", file.string()});
    // Played on the tower generated for today, which the published level has replaced; it is now a
    // run of another challenge.
    const std::string onGenerated = recordRun(dir, "generated");
    ASSERT_EQ(submit(port, player, onGenerated, scoreOf(onGenerated)).status, 200);
    EXPECT_EQ(settledBoard(port, player)["latest"]["reason"].get<std::string>().rfind("challenge:", 0), 0u);
    ASSERT_EQ(submit(port, player, onPublished, scoreOf(onPublished)).status, 200);
    EXPECT_EQ(settledBoard(port, player)["you"]["score"], scoreOf(onPublished));

    const json summary =
        json::parse(Request(server->adminPort(), "GET", "/admin/api/daily", admin).body, nullptr, false);
    ASSERT_TRUE(summary.is_object());
    // Today is the only day with runs on this server. The two submissions are the one rejected on
    // the generated tower and the one verified on the published level; the reason's kind is given
    // without its colon.
    const json& d = summary["days"][0];
    EXPECT_EQ(d["day"], today());
    EXPECT_EQ(d["submissions"], 2);
    EXPECT_EQ(d["verified"], 1);
    EXPECT_EQ(d["rejected"], 1);
    EXPECT_EQ(d["reasons"][0]["kind"], "challenge");
    EXPECT_EQ(d["top"][0]["score"], scoreOf(onPublished));
}

TEST_F(DailyServer, NicknamesAreCheckedAndUniquePerDay) {
    start();
    const std::string a = registerPlayer(port, "dev-n1"), b = registerPlayer(port, "dev-n2");
    // The nickname goes into the form body as it stands, so callers write it percent-encoded, with
    // %20 for a space.
    const auto name = [&](const std::string& player, const std::string& nick) {
        return Request(port, "POST", "/standalone/daily/v1/name", kKey,
                       "a=3&b=" + player + "&c=" + std::to_string(today()) + "&d=" + nick);
    };
    EXPECT_EQ(name(a, "Alice-7").status, 200);
    EXPECT_EQ(board(port, a)["name"], "Alice-7");
    // Differs from the name taken only in case, which must not be enough to make it free.
    const HttpReply clash = name(b, "alice-7");
    EXPECT_EQ(clash.status, 422);
    EXPECT_NE(clash.body.find("another player"), std::string::npos) << clash.body;
    EXPECT_EQ(board(port, b)["name"], "Player 000" + b);
    // In turn: two characters, twenty characters, an angle bracket, a leading space, the form of
    // the default names, and two spaces in a row.
    for (const char* bad :
         {"ab", "a%20very%20long%20nickname", "x%3Cscript", "%20lead", "Player%200042", "two%20%20sp"}) {
        const HttpReply r = name(b, bad);
        EXPECT_EQ(r.status, 422) << bad;
        EXPECT_NE(r.body.find("nickname"), std::string::npos) << bad << ": " << r.body;
    }
    EXPECT_EQ(name(a, "Alice%207").status, 200) << "a player may change its own";
    // Depends on the line before: the hyphenated name becomes free only once its holder has
    // changed to the one with a space.
    EXPECT_EQ(name(b, "Alice-7").status, 200) << "the old one is free again";
}

TEST_F(DailyServer, AFloodOfRunsFromOnePlayerIsLimited) {
    start({});
    const std::string player = registerPlayer(port, "dev-flood");
    ASSERT_EQ(challenge(port, player).status, 200);
    const std::string run = recordRun(dir, "flood");
    int limited = 0;
    for (int i = 0; i < 30; ++i) {
        Replay r = decoded(run);
        // Identical bytes would be answered as one and the same run, so a changing number in the
        // summary makes each file new.
        r.summary["n"] = i;  // 30 different files
        // The claim of 1 doesn't matter, as the reply comes before the run is checked. Status 420
        // is the limiter's answer, and each one adds 1.
        limited += submit(port, player, r.encode(), 1).status == 420;
    }
    EXPECT_GE(limited, 15);
}

TEST_F(DailyServer, TheVerificationQueueSurvivesAKilledServer) {
    // A game binary that takes its time, so that the kill finds runs waiting and one under way.
    const auto slow = dir.path() / "slow-beltdrop";
    // The script waits and then becomes the real game with the same arguments, so the results are
    // unchanged and only slower. It has to be made executable before the server can run it.
    WriteFile(slow, "#!/bin/sh\nsleep 0.4\nexec '" + beltdrop() + "' \"$@\"\n");
    std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
    // With one verifier the runs are decided one after another, which keeps the queue filled until
    // the kill and has player 0's run decided before its copies.
    const std::vector<std::string> args{"--rate-limit",     "0", "--game-binary", slow.string(),
                                        "--verify-threads", "1"};
    start(args);
    std::vector<std::string> players;
    std::vector<int> scores;
    const std::string base = recordRun(dir, "queue");
    for (int i = 0; i < 6; ++i) {
        players.push_back(registerPlayer(port, "dev-q" + std::to_string(i)));
        ASSERT_EQ(challenge(port, players.back()).status, 200);
        // Odd players record at 51, 53 and 55 Hz and so send runs of their own; even ones send the
        // shared recording.
        const std::string run =
            i % 2 ? recordRun(dir, "queue" + std::to_string(i), {"--hz", std::to_string(50 + i)}) : base;
        scores.push_back(scoreOf(run));
        ASSERT_EQ(submit(port, players.back(), run, scores.back()).status, 200);
    }
    // SIGKILL can't be handled, so the server gets no chance to save anything on its way out: what
    // the restart finds was stored before the replies of 200.
    server->stop(SIGKILL);
    // The same data directory brings the queue back. The port may be a new one, so the boards are
    // asked through again.port().
    ServerProcess again(dir.path() / "server", args);
    ASSERT_TRUE(again.start()) << again.output();
    for (std::size_t i = 0; i < players.size(); ++i) {
        const json b = settledBoard(again.port(), players[i]);
        ASSERT_TRUE(b["latest"].is_object()) << "player " << i << "'s run was lost";
        // The condition below groups as (i == 0 || i % 2) ? ... : ..., so players 0, 1, 3 and 5
        // are expected verified and 2 and 4 rejected.
        const std::string status = b["latest"]["status"];
        // Players 2 and 4 sent a copy of player 0's run.
        EXPECT_EQ(status, i == 0 || i % 2 ? "verified" : "rejected") << i << ": " << b["latest"];
    }
}

}  // namespace
