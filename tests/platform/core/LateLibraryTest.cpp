// Libraries opened at their first use: a function found in the library, a missing function, a
// missing library (with the reason kept), and the same answer on every later call.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/core/LateLibrary.h"

namespace {

struct SymbolCase {
    const char* soname;
    const char* function;
    bool found;
    bool libraryMissing;
};

class LateLibraryTest : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(LateLibraryTest, FindsWhatTheLibraryHasAndNothingElse) {
    const SymbolCase& c = GetParam();
    bd::LateLibrary library(c.soname);
    EXPECT_TRUE(library.error().empty()) << "nothing is opened before the first call";
    for (int call = 0; call < 2; ++call) {
        void* symbol = library.symbol(c.function);
        EXPECT_EQ(symbol != nullptr, c.found) << c.soname << " " << c.function << ", call " << call;
        EXPECT_EQ(library.error().empty(), !c.libraryMissing) << library.error();
    }
    if (c.libraryMissing) {
        EXPECT_NE(library.error().find(c.soname), std::string::npos) << library.error();
    }
}

INSTANTIATE_TEST_SUITE_P(Symbols, LateLibraryTest,
                         ::testing::Values(SymbolCase{"libm.so.6", "cos", true, false},
                                           SymbolCase{"libm.so.6", "no_such_function_here", false, false},
                                           SymbolCase{"libbeltdrop-no-such-library.so.9", "cos", false,
                                                      true}));

TEST(LateLibrary, TheFoundFunctionIsTheLibrarysOwn) {
    bd::LateLibrary library("libm.so.6");
    BD_LATE_FUNCTION(library, hypot);
    ASSERT_NE(real, nullptr);
    EXPECT_DOUBLE_EQ(real(3.0, 4.0), 5.0);
}

}  // namespace
