/*
 * Puts a test's settings into the static members of VQ_DataServices, builds an engine on a save
 * folder, and then advances it frame by frame while real transfers run beside it. The free
 * functions prepare stored files and scripted replies before a start, and afterwards pick requests
 * and log lines out of what was captured. The settings have to be in place before the engine
 * begins. Because they are statics they outlive a rig, so each constructor writes them all again.
 */
#include "OnlineRig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "online/NetworkProxy.h"
#include "platform/net/HttpClient.h"

namespace onlinetest {

// std::tm counts years from 1900 and months from 0, so Day(2024, 3, 5) holds 124, 2 and 5. Noon
// leaves twelve hours to midnight on either side.
std::tm Day(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return t;
}

void KeepOffProxies() {
    // libcurl reads these for every transfer; "*" sends every host direct.
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
}

Rig::Rig(RigOptions options) {
    KeepOffProxies();
    // A given folder is used as it stands, so a test can fill it before the start; a folder made
    // here is owned by the rig through temp_.
    if (options.dataDir.empty()) {
        temp_ = std::make_unique<bdtest::TempDir>();
        dir_ = temp_->path();
    } else {
        dir_ = options.dataDir;
    }
    VQ_DataServices::s_ApiUri =
        options.apiUri.empty() ? "http://127.0.0.1:9/standalone/api/" : options.apiUri;
    VQ_DataServices::s_EduKey = options.key;
    VQ_DataServices::s_DeviceUniqueIdentifier = "dev-1";
    VQ_DataServices::s_DeviceModel = options.model;
    VQ_DataServices::s_OperatingSystem = "Linux 6";
    // The same day as kToday, so expected records hold whatever day the tests run on.
    VQ_DataServices::s_LocalNow = [] { return Day(2024, 3, 5); };
    // This is a static too: a value set by an earlier test in the same process would otherwise
    // still be in place.
    NetworkProxy::s_ReloadGame = nullptr;
    NetworkProxy::ForgetLoggedFailure();

    bd::EngineOptions eo;
    eo.saveFolder = dir_;
    // One value limits both phases; zero or less leaves the engine's own defaults.
    if (options.httpTimeoutMs > 0) {
        eo.httpConnectTimeoutMs = options.httpTimeoutMs;
        eo.httpTransferTimeoutMs = options.httpTimeoutMs;
    }
    engine_ = std::make_unique<bd::Engine>(eo);
    // The component and its interval are set up before begin(). Without it ds_ stays null, so ds()
    // must not be called on such a rig.
    if (options.withDataServices) {
        ds_ = &engine_->scene().create("Data Services").add<VQ_DataServices>();
        ds_->i_IntervalTime = options.interval;
    }
    engine_->begin();
}

Rig::~Rig() {
    // The engine goes first, while the fixed clock and the save folder are still there for
    // anything its shutdown does.
    engine_.reset();
    VQ_DataServices::s_LocalNow = nullptr;
}

void Rig::frame() {
    engine_->runFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Game time and wall time differ here: 60 frames are one second for the game but may take little
// more than 60 ms.
void Rig::frames(int n) {
    for (int i = 0; i < n; ++i) frame();
}

// The condition is tested before each frame, so one that already holds costs no frame, and once
// more at the end to count the last frame. The default of 3600 frames is a minute of game time.
bool Rig::until(const std::function<bool()>& done, int maxFrames) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < maxFrames && std::chrono::steady_clock::now() < end; ++i) {
        if (done()) return true;
        frame();
    }
    return done();
}

bool Rig::settle(std::chrono::milliseconds limit) {
    bd::HttpClient& http = engine_->http();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (http.activeCount() > 0 && std::chrono::steady_clock::now() < end) {
        http.poll();
        // The second check skips the sleep when the poll just made has ended the last transfer.
        if (http.activeCount() > 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return http.activeCount() == 0;
}

void Rig::settledFrame() {
    engine_->runFrames(1);
    settle();
}

// A missing file and an empty one both give an empty string; hasSaved tells them apart.
std::string Rig::saved(const std::string& key) const {
    std::ifstream in(dir_ / key, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Rig::hasSaved(const std::string& key) const {
    return std::filesystem::exists(dir_ / key);
}

void SleepyFrames(bdtest::Game& game, int n) {
    for (int i = 0; i < n; ++i) {
        game.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool SleepyUntil(bdtest::Game& game, const std::function<bool()>& done, int maxFrames) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < maxFrames && std::chrono::steady_clock::now() < end; ++i) {
        if (done()) return true;
        SleepyFrames(game, 1);
    }
    return done();
}

// Besides filling the options this sets process-wide state, so call it before the game is built.
bdtest::GameOptions GameAt(const std::string& apiUri, const std::filesystem::path& dir) {
    KeepOffProxies();
    VQ_DataServices::s_LocalNow = [] { return Day(2024, 3, 5); };
    bdtest::GameOptions o;
    o.apiUri = apiUri;
    o.dataDir = dir;
    return o;
}

void WriteStored(const std::filesystem::path& dir, const std::string& key, const std::string& text) {
    std::ofstream out(dir / key, std::ios::binary | std::ios::trunc);
    out << text;
}

void StoreRegistered(const std::filesystem::path& dir, int id, const std::string& log,
                     const std::string& queue) {
    // The marker is stored as a JSON string, quotes included, while the id and the flag are bare
    // values. An empty log or queue writes no file, so that key is missing rather than blank.
    WriteStored(dir, "krt_ds_", "\"0\"");
    WriteStored(dir, "krt_ds_krt_PID", std::to_string(id));
    WriteStored(dir, "krt_ds_krt_rD", "true");
    if (!log.empty()) WriteStored(dir, "krt_ds_krt_lD", log);
    if (!queue.empty()) WriteStored(dir, "krt_ds_krt_lfD", queue);
}

// Tests compare this text with whole files, so field order and the lack of spaces matter:
// (20240305, -1, 1, 0) gives {"date":20240305,"pID":-1,"count":1,"duration":0}.
std::string LogRecord(int date, int pID, int count, int duration) {
    return "{\"date\":" + std::to_string(date) + ",\"pID\":" + std::to_string(pID) +
           ",\"count\":" + std::to_string(count) + ",\"duration\":" + std::to_string(duration) + "}";
}

std::string LevelRecord(int levelID, bool fail) {
    return "{\"levelID\":" + std::to_string(levelID) + ",\"b_Fail\":" + (fail ? "true" : "false") + "}";
}

bool AnyLineContains(const bd::LogCapture& log, const std::string& text) {
    for (const bd::LogEntry& e : log.entries())
        if (e.message.find(text) != std::string::npos) return true;
    return false;
}

// rfind with position 0 can match only at the start, which makes it a prefix test. Callers pass
// text such as "&b=7&", whose closing ampersand keeps 70 from matching.
std::vector<std::string> ParameterLines(const bd::LogCapture& log, const std::string& containing) {
    std::vector<std::string> out;
    for (const bd::LogEntry& e : log.entries())
        if (e.level == bd::LogLevel::Info && e.message.rfind("a=", 0) == 0 &&
            e.message.find(containing) != std::string::npos)
            out.push_back(e.message);
    return out;
}

std::string ApiOf(const bd::test::TestHttpServer& server) {
    return server.url("/standalone/api/");
}

// A test that wants another answer calls reply again for that path after this.
void ScriptHealthyApi(bd::test::TestHttpServer& server, const std::string& playerId) {
    server.reply("/standalone/api/ping", {200, "OK"});
    server.reply("/standalone/api/xdqfj", {200, "{\"e\":\"" + playerId + "\"}", "application/json"});
    server.reply("/standalone/api/jpqkv", {200, ""});
    server.reply("/standalone/api/gqhni", {200, ""});
}

std::vector<bd::test::ReceivedRequest> RequestsTo(const bd::test::TestHttpServer& server,
                                                  const std::string& endpoint) {
    std::vector<bd::test::ReceivedRequest> out;
    for (auto& r : server.requests())
        if (r.path == "/standalone/api/" + endpoint) out.push_back(std::move(r));
    return out;
}

std::size_t CountTo(const bd::test::TestHttpServer& server, const std::string& endpoint) {
    return RequestsTo(server, endpoint).size();
}

}  // namespace onlinetest
