// The game's settings: the API base address and access key from the flags, then the environment,
// then the defaults; and the key kept out of the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "app/Settings.h"
#include "online/VQ_DataServices.h"
#include "platform/core/Log.h"
#include "server/ServerSettings.h"
#include "support/GameFixture.h"

namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct SettingsCase {
    const char* name;
    const char* flagUri;
    const char* envUri;  // nullptr: unset
    const char* flagKey;
    const char* envKey;
    const char* uri;  // nullptr: the default
    const char* key;
};
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsOrder : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsOrder, FlagThenEnvironmentThenDefault) {
    const SettingsCase& c = GetParam();
    ScopedEnv uri("BELTDROP_API_URI", c.envUri);
    ScopedEnv key("BELTDROP_API_KEY", c.envKey);
    bdtest::TempDir dir;
    const GameSettings s = ResolveSettings(c.flagUri, c.flagKey, dir.path().string());
    EXPECT_EQ(s.apiUri, c.uri ? c.uri : kDefaultApiUri);
    EXPECT_EQ(s.apiKey, c.key);
    EXPECT_EQ(s.dataDir, dir.path());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SettingsOrder,
    ::testing::Values(SettingsCase{"Defaults", "", nullptr, "", nullptr, nullptr, "QUIVERPLANKTON"},
                      SettingsCase{"EmptyEnvironmentIsUnset", "", "", "", "", nullptr, "QUIVERPLANKTON"},
                      SettingsCase{"Environment", "", "http://127.0.0.1:7000/standalone/api/", "", "ENVKEY",
                                   "http://127.0.0.1:7000/standalone/api/", "ENVKEY"},
                      SettingsCase{"FlagsBeatEnvironment", "http://127.0.0.1:7100/standalone/api/",
                                   "http://127.0.0.1:7000/x/", "FLAGKEY", "ENVKEY",
                                   "http://127.0.0.1:7100/standalone/api/", "FLAGKEY"},
                      SettingsCase{"OneFromEach", "", "http://127.0.0.1:7000/standalone/api/", "FLAGKEY",
                                   nullptr, "http://127.0.0.1:7000/standalone/api/", "FLAGKEY"},
                      SettingsCase{"TrailingSlashAdded", "http://127.0.0.1:7100/standalone/api", nullptr, "",
                                   nullptr, "http://127.0.0.1:7100/standalone/api/", "QUIVERPLANKTON"}),
    [](const auto& info) { return std::string(info.param.name); });

// Out of the box the game talks to an operator server started with its own defaults
// (./setup.sh server): the server's listening address, the API path it serves and the key it
// accepts.
TEST(Settings, TheDefaultsReachTheOperatorServerAsItStartsByDefault) {
    ScopedEnv uri("BELTDROP_API_URI", nullptr);
    ScopedEnv key("BELTDROP_API_KEY", nullptr);
    bdtest::TempDir dir;
    const GameSettings s = ResolveSettings("", "", dir.path().string());
    EXPECT_EQ(s.apiUri, std::string("http://") + server::kDefaultListen + "/standalone/api/");
    EXPECT_EQ(s.apiKey, server::kDefaultApiKey);
    EXPECT_EQ(s.apiUriSource, "default");
    EXPECT_EQ(s.apiKeySource, "default");
    EXPECT_EQ(SettingsProblem(s), "");
}

TEST(Settings, ApplyingGivesTheTelemetryTheAddressAndKeyAndLogsOnlyTheAddress) {
    bd::LogCapture log;
    ScopedEnv key("BELTDROP_API_KEY", "ENVSECRETKEY");
    bdtest::TempDir dir;
    const GameSettings s = ResolveSettings("http://127.0.0.1:7200/standalone/api/", "", dir.path().string());
    ApplySettings(s);
    EXPECT_EQ(VQ_DataServices::s_ApiUri, "http://127.0.0.1:7200/standalone/api/");
    EXPECT_EQ(VQ_DataServices::s_EduKey, "ENVSECRETKEY");
    EXPECT_FALSE(VQ_DataServices::s_DeviceUniqueIdentifier.empty());
    EXPECT_TRUE(log.contains("API: http://127.0.0.1:7200/standalone/api/"));
    for (const auto& e : log.entries())
        EXPECT_EQ(e.message.find("ENVSECRETKEY"), std::string::npos) << e.message;
}

// --- settings that cannot be sent as given --------------------------------------------------------

struct ProblemCase {
    const char* name;
    std::string uri;
    std::string key;
    const char* problem;  // a piece of the message; nullptr: no problem
};
void PrintTo(const ProblemCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsProblems : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(SettingsProblems, AreNamedWithTheirSourceAndNeverShowTheKey) {
    const ProblemCase& c = GetParam();
    ScopedEnv uri("BELTDROP_API_URI", nullptr);
    ScopedEnv key("BELTDROP_API_KEY", nullptr);
    bdtest::TempDir dir;
    const GameSettings s = ResolveSettings(c.uri, c.key, dir.path().string());
    const std::string problem = SettingsProblem(s);
    if (!c.problem) {
        EXPECT_EQ(problem, "");
        return;
    }
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.uri.empty() || problem.find("access key") != std::string::npos ? "--api-key"
                                                                                            : "--api-uri"),
              std::string::npos)
        << problem;
    if (!c.key.empty()) {
        EXPECT_EQ(problem.find(c.key), std::string::npos) << "the key's value is shown";
    }
    for (char ch : problem) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsProblems,
    ::testing::Values(
        ProblemCase{"Defaults", "", "", nullptr},
        ProblemCase{"Https", "https://api.example.org:8443/standalone/api/", "QUIVERPLANKTON", nullptr},
        ProblemCase{"Ipv6", "http://[::1]:8080/standalone/api/", "", nullptr},
        ProblemCase{"UpperCaseScheme", "HTTP://127.0.0.1/standalone/api/", "", nullptr},
        ProblemCase{"Offline", "offline:", "", nullptr},
        ProblemCase{"OfflineWithAPath", "offline:/standalone/api/", "", "not a URL"},
        ProblemCase{"Ftp", "ftp://127.0.0.1/standalone/api/", "", "is not http or https"},
        ProblemCase{"NoScheme", "127.0.0.1:8080/standalone/api/", "", "not a URL"},
        ProblemCase{"LineBreak", "http://127.0.0.1/api/\nX-Evil: 1", "", "control character or line break"},
        ProblemCase{"Space", "http://127.0.0.1/standalone api/", "", "space"},
        ProblemCase{"Query", "http://127.0.0.1/api/?x=1", "", "query or fragment"},
        ProblemCase{"NoHost", "http:///standalone/api/", "", "no host"},
        ProblemCase{"BadPort", "http://127.0.0.1:99999/api/", "", "port"},
        ProblemCase{"PortNotNumber", "http://127.0.0.1:80a/api/", "", "port"},
        ProblemCase{"KeyLineBreak", "", "QUIVER\r\nX-Evil: 1", "control character or line break"},
        ProblemCase{"KeyControl", "", "QUIVER\x01PLANKTON", "control character"},
        ProblemCase{"KeyTrailingSpace", "", "QUIVERPLANKTON ", "white space"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, AnAddressWithAPasswordIsLoggedAndShownWithoutIt) {
    bd::LogCapture log;
    ScopedEnv key("BELTDROP_API_KEY", nullptr);
    bdtest::TempDir dir;
    GameSettings s =
        ResolveSettings("http://user:hunter2@127.0.0.1:7300/standalone/api/", "", dir.path().string());
    EXPECT_EQ(SettingsProblem(s), "");
    ApplySettings(s);
    EXPECT_TRUE(log.contains("API: http://***@127.0.0.1:7300/standalone/api/"));
    s.apiUri = "http://user:hunter2@127.0.0.1:0/standalone/api/";
    const std::string problem = SettingsProblem(s);
    EXPECT_NE(problem.find("***@127.0.0.1:0"), std::string::npos) << problem;
    EXPECT_EQ(problem.find("hunter2"), std::string::npos) << problem;
}

}  // namespace
