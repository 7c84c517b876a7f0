// Test helper: rewrites the crash test's keys in an endless loop, switching every key between its
// two values each round, until the test kills it.
//   savestore_crash_writer FOLDER FIRST   (FIRST: 0 or 1, the value written in the first round)
// Writes one byte to stdout once the store is open, so the test kills it mid-save and not
// during start-up.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/core/Log.h"
#include "platform/storage/CrashValues.h"
#include "platform/storage/SaveStore.h"

namespace {

// Start-up notes (the removal of the last victim's temporary file) would flood the test output;
// warnings and errors still show.
class QuietSink : public bd::LogSink {
  public:
    void write(bd::LogLevel level, std::string_view message) override {
        if (level == bd::LogLevel::Info) return;
        std::fprintf(stderr, "[%s] %.*s\n", bd::logLevelName(level), static_cast<int>(message.size()),
                     message.data());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: savestore_crash_writer FOLDER FIRST\n");
        return 2;
    }
    // Never outlive the test, even if it dies before killing us.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 3;

    QuietSink sink;
    bd::Log::setSink(&sink);
    bd::SaveStore store(argv[1]);
    if (!store.usable()) return 4;
    int which = std::atoi(argv[2]) != 0 ? 1 : 0;
    // The values are built once; the loop only writes.
    const auto records0 = crash_values::recordsValue(0), records1 = crash_values::recordsValue(1);
    const auto string0 = crash_values::stringValue(0), string1 = crash_values::stringValue(1);

    const char ready = 'r';
    if (::write(STDOUT_FILENO, &ready, 1) != 1) return 5;
    for (;;) {
        bool ok = store.saveInt(crash_values::kIntKey, crash_values::intValue(which));
        ok &= store.saveString(crash_values::kStringKey, which == 0 ? string0 : string1);
        ok &= store.saveFloat(crash_values::kFloatKey, crash_values::floatValue(which));
        ok &= store.saveJson(crash_values::kRecordsKey, which == 0 ? records0 : records1);
        ok &= store.saveBool(crash_values::kBoolKey, crash_values::boolValue(which));
        if (!ok) return 6;
        which ^= 1;
    }
}
