// The tuning panel reads and writes numbers in the device's format, taken for the panel alone:
// from a locale object with a comma decimal, and from a comma-decimal device locale named by the
// environment (de_DE.UTF-8, compiled for the test into a folder of its own), while the process
// keeps the "C" locale, so the save store, the log and the wire write numbers the same way.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>

#include "devtools/NumberFormat.h"
#include "devtools/PermissiveNumber.h"
#include "devtools/VQ_TestParams.h"
#include "platform/storage/SaveStore.h"
#include "platform/ui/InputField.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"

namespace {

// A comma-decimal, point-grouped numeric punctuation, as many European devices write numbers.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(DeviceNumberFormat, ALocaleObjectWithACommaDecimalReadsAndWritesThePanelsNumbers) {
    const std::locale comma(std::locale::classic(), new CommaDecimal);
    const NumberFormat f = NumberFormat::fromLocale(comma);
    EXPECT_EQ(f.decimalSeparator, ",");
    EXPECT_EQ(f.groupSeparator, ".");
    struct Case {
        const char* text;
        float value;
    };
    for (const Case& c :
         {Case{"0,1", 0.1f}, Case{"1.000,5", 1000.5f}, Case{" -2,25 ", -2.25f}, Case{"1e1", 10.f}}) {
        float out = -99.f;
        EXPECT_TRUE(parsePermissiveFloat(c.text, f, out)) << c.text;
        EXPECT_FLOAT_EQ(out, c.value) << c.text;
    }
    EXPECT_EQ(formatShortestFloat(0.1f, f), "0,1");
    // The classic locale object reads as before.
    const NumberFormat classic = NumberFormat::fromLocale(std::locale::classic());
    EXPECT_EQ(classic.decimalSeparator, ".");
    float out = 0.f;
    ASSERT_TRUE(parsePermissiveFloat("0.1", classic, out));
    EXPECT_FLOAT_EQ(out, 0.1f);
}

// Sets environment variables for the life of the object and puts the old values back.
class ScopedEnv {
  public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first, it->second->c_str(), 1);
            else
                ::unsetenv(it->first);
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Compiles de_DE.UTF-8 into `dir` with glibc's localedef (from Debian's locales package).
bool compileGermanLocale(const std::filesystem::path& dir) {
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(dir / "de_DE.UTF-8");
}

TEST(DeviceNumberFormat, ACommaDecimalDeviceReachesThePanelAloneAndStoredAndLoggedNumbersStayTheSame) {
    bdtest::TempDir locales;
    ASSERT_TRUE(compileGermanLocale(locales.path()))
        << "needs localedef and the de_DE source of Debian's locales";
    ScopedEnv env;
    env.set("LOCPATH", locales.path().string());
    env.set("LC_ALL", "de_DE.UTF-8");

    const NumberFormat device = NumberFormat::fromDevice();
    EXPECT_EQ(device.decimalSeparator, ",");
    EXPECT_EQ(device.currencySymbol, "\xE2\x82\xAC") << "the euro sign";

    bdtest::GameOptions o;
    o.scene.devPanel = true;
    bdtest::Game g(o);
    ASSERT_TRUE(g.waitUntilReady());
    VQ_TestParams& panel = *g.scene().tuning;
    EXPECT_EQ(panel.numberFormat.decimalSeparator, ",");
    EXPECT_EQ(panel.inp_Dead->text(), "1,5") << "the panel shows the dead zone the device's way";
    panel.inp_Dead->setText("0,1");
    panel.Swipe();
    EXPECT_FLOAT_EQ(g.scene().gameplay->f_SwipeDeadMagnitude, 0.1f) << "0,1 is a tenth, not 1";

    // The process's own locale is untouched: stored, logged and sent numbers keep the point.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::to_string(0.5f), "0.500000");
    ASSERT_TRUE(g.engine().saves().saveFloat("probe", 0.25f));
    EXPECT_EQ(g.savedFile("probe"), "0.25");
    EXPECT_TRUE(g.log().contains("11.547005")) << "the level builder's view height";
}

TEST(DeviceNumberFormat, ADeviceLocaleTheSystemDoesNotHaveReadsTheInvariantWay) {
    ScopedEnv env;
    env.set("LC_ALL", "xx_NOWHERE.UTF-8");
    const NumberFormat f = NumberFormat::fromDevice();
    EXPECT_EQ(f.decimalSeparator, ".");
    EXPECT_EQ(f.groupSeparator, ",");
}

}  // namespace
