// check_test.cpp -- the two shapes of checked-call reports and the error reports' length limit.
#include "core/check.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"

namespace {

// Takes a plain function pointer, so the lambdas passed in can't capture anything.
std::string captureFail(void (*run)())
{
    ::testing::internal::CaptureStderr();
    run();
    return ::testing::internal::GetCapturedStderr();
}

std::string expected(const std::string& text) { return "unexpected error!: " + text; }

// clang-format off
int zero() { return 0; }
// The formatter stays off here because the tests depend on layout: CHECK reports its argument as
// written, so a space added to five()+1 would change the expected text.
int five() { return 5; }

TEST(Check, NonZeroShapeReportsAZeroValue)
{
    // The line number is taken on the same line as the CHECK; splitting the two would make the
    // number differ from the one reported.
    const int at = __LINE__; const std::string out = captureFail([] { CHECK(nonZero, error_fail, (int)zero()); });
    EXPECT_EQ(out, expected("(int)zero() (file check_test(" + std::to_string(at) + ")) returned 0x0\n"));
    EXPECT_EQ(captureFail([] { CHECK(nonZero, error_fail, five()); }), "") << "a non-zero value is not reported";
}

TEST(Check, ZeroCodeShapeReportsANonZeroCode)
{
    const int at = __LINE__; const std::string out = captureFail([] { CHECK(zeroCode, error_fail, five()+1); });
    EXPECT_EQ(out, expected("Error 0x6 in five()+1 (file check_test(" + std::to_string(at) + "))\n"));
    EXPECT_EQ(captureFail([] { CHECK(zeroCode, error_fail, zero()); }), "");
}

TEST(Check, EvaluatesOnceAndYieldsTheValue)
{
    int calls = 0;
    // The parentheses keep the comma expression a single macro argument. A macro that evaluated it
    // twice would leave calls at 2.
    const int value = CHECK(nonZero, error_fail, (++calls, 7));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(calls, 1);
}

TEST(Check, FileNamesLoseFoldersAndExtensionUnlessGivenWhole)
{
    // Being constexpr, the text is built at compile time, with %d and %x left in it for the line
    // and the value.
    static constexpr auto stripped = check::format(check::shape::nonZero, "x", "/src/scene/k3d_init.cpp", true);
    EXPECT_STREQ(stripped.data(), "x (file k3d_init(%d)) returned 0x%x\n");
    static constexpr auto whole = check::format(check::shape::nonZero, "x", "stream\\meshstream", false);   // CHECK_SOURCE
    EXPECT_STREQ(whole.data(), "x (file stream\\meshstream(%d)) returned 0x%x\n");
}
// clang-format on

TEST(ErrorReport, CutsAt511Characters)
{
    // The limit counts the message without its prefix: 511 characters pass whole, and the longer
    // one loses just its tail.
    const std::string exact(511, 'a');
    const std::string longer = std::string(511, 'b') + "tail";
    ::testing::internal::CaptureStderr();
    error_fail("%s", exact.c_str());
    error_fail("%s", longer.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected(exact) + "\n" + expected(std::string(511, 'b')) + "\n");
}

TEST(ErrorReport, FatalEndsWithStatus255)
{
    // The call ends the process, so gtest runs it in a child and checks that child's status and
    // stderr.
    EXPECT_EXIT(error_fatal("cannot go on: %d", 3), ::testing::ExitedWithCode(255), "fatal error!: cannot go on: 3");
}

}  // namespace
