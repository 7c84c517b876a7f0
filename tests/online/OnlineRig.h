// A small headless engine for tests of the online services: a fresh (or given) save folder, the
// API settings, fixed device facts and a fixed calendar day, and optionally one VQ_DataServices
// in the scene. Transfers are real (loopback only); helpers run frames while giving them wall
// time, or settle every running transfer between two frames so that retry timing can be read in
// game time with transfer time left aside.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "online/VQ_DataServices.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "support/GameFixture.h"
#include "support/TestHttpServer.h"

namespace onlinetest {

// The day every rig reports unless a test picks another (a day in March: month part "03").
std::tm Day(int year, int month, int day);
inline constexpr int kToday = 20240305;

// Keeps proxies from the environment away from the loopback servers.
void KeepOffProxies();

struct RigOptions {
    std::string apiUri;                  // base address; empty: a loopback port nobody listens on
    std::string key = "QUIVERPLANKTON";  // the access key
    int interval = 60;                   // i_IntervalTime of the data services
    bool withDataServices = true;        // false: an empty scene (tests of NetworkProxy alone)
    std::filesystem::path dataDir;       // empty: a fresh temporary folder
    std::string model = "Model";         // the device model (the OS text is "Linux 6")
    long httpTimeoutMs = 0;              // above 0: the client's connect and transfer time-outs
};

class Rig {
  public:
    explicit Rig(RigOptions options = {});
    ~Rig();

    bd::Engine& engine() { return *engine_; }
    VQ_DataServices& ds() { return *ds_; }
    bd::LogCapture& log() { return log_; }
    const std::filesystem::path& dir() const { return dir_; }
    double now() const { return engine_->clock().time(); }

    // One frame of 1/60 s, then a millisecond of wall time for the transfers.
    void frame();
    void frames(int n);
    // Frames until `done` holds; false when `maxFrames` or 20 s of wall time pass first.
    bool until(const std::function<bool()>& done, int maxFrames = 60 * 60);
    // Polls the HTTP client (no frame, no game time) until no transfer runs; false after `limit`.
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // One frame, then settle: every transfer started in a frame ends before the next one.
    void settledFrame();
    // The application quits (the behaviours hear it).
    void quit() { engine_->quit(); }

    // The content of a stored key's file ("" when missing).
    std::string saved(const std::string& key) const;
    bool hasSaved(const std::string& key) const;

  private:
    bd::LogCapture log_;
    std::unique_ptr<bdtest::TempDir> temp_;
    std::filesystem::path dir_;
    std::unique_ptr<bd::Engine> engine_;
    VQ_DataServices* ds_ = nullptr;
};

// For the whole game (bdtest::Game): frames with a millisecond of wall time after each, so that
// transfers progress; and frames until a condition (false after maxFrames or 20 s of wall time).
void SleepyFrames(bdtest::Game& game, int n);
bool SleepyUntil(bdtest::Game& game, const std::function<bool()>& done, int maxFrames = 60 * 60);
// Game options with the API at `apiUri` and the save folder `dir` (empty: a fresh one).
bdtest::GameOptions GameAt(const std::string& apiUri, const std::filesystem::path& dir = {});

// Writes a stored key's file as the game would find it.
void WriteStored(const std::filesystem::path& dir, const std::string& key, const std::string& text);
// Stores a registered device with player id `id` (marker, id, flag), optionally with a log and a
// level-result queue in their stored form.
void StoreRegistered(const std::filesystem::path& dir, int id, const std::string& log = "",
                     const std::string& queue = "");

// A stored session-log record, compact as the save store writes it.
std::string LogRecord(int date, int pID, int count, int duration);
std::string LevelRecord(int levelID, bool fail);

// True when any captured log line contains `text`.
bool AnyLineContains(const bd::LogCapture& log, const std::string& text);
// Captured information lines that look like a report's parameter string for that endpoint's
// parameters ("a=3&b=..."), in the order they were written.
std::vector<std::string> ParameterLines(const bd::LogCapture& log, const std::string& containing);

// The API base address of a loopback server.
std::string ApiOf(const bd::test::TestHttpServer& server);
// A server that answers like a healthy API: ping "OK", registration {"e":"<id>"}, reports 200.
void ScriptHealthyApi(bd::test::TestHttpServer& server, const std::string& playerId = "42");
// The requests the server received for one endpoint ("ping", "xdqfj", ...), in arrival order.
std::vector<bd::test::ReceivedRequest> RequestsTo(const bd::test::TestHttpServer& server,
                                                  const std::string& endpoint);
std::size_t CountTo(const bd::test::TestHttpServer& server, const std::string& endpoint);

}  // namespace onlinetest
