// sys_format_test.cpp -- the report formatter against the C library's printf for the conversions they share.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sys.h"

namespace {

// Runs the formatter into a fixed buffer and compares the text either with snprintf, given the
// same format and arguments, or with a literal where the expected text is fixed here. The two
// helpers use equal buffer sizes, so a difference comes from the formatting and not from the room
// available.
template <class... A>
std::string format(const char* f, A... args)
{
    char buffer[128];
    sys_format(buffer, sizeof buffer, f, args...);
    return buffer;
}

template <class... A>
std::string printfFormat(const char* f, A... args)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, f, args...);
    return buffer;
}

TEST(SysFormat, IntegersMatchPrintf)
{
    const char* formats[] = {"%d", "%i", "%5d", "%-5d|", "%05d", "%.3d", "%8.3d", "%u", "%x", "%X", "%#x", "%08x", "%-#8x|"};
    // The last value is the smallest int, whose magnitude does not fit in an int, so simply
    // negating it to print the digits would overflow.
    const int values[] = {0, 1, -1, 42, -42, 0x7FFFFFFF, static_cast<int>(0x80000000u)};
    for (const char* f : formats)
        for (int v : values) EXPECT_EQ(format(f, v), printfFormat(f, v)) << f << " " << v;
}

TEST(SysFormat, LongAndShortSizes)
{
    EXPECT_EQ(format("%lx", 0x123456789abcUL), "123456789abc");
    EXPECT_EQ(format("%08lx", 0xdeadUL), "0000dead");
    EXPECT_EQ(format("%016llx", 0x123456789abcULL), "0000123456789abc");
    EXPECT_EQ(format("%lld|%llu", -0x123456789abLL, 0xFFFFFFFFFFFFFFFFULL), "-1250999896491|18446744073709551615");
    // The h size keeps the low 16 bits: 70000 - 65536 = 4464, and 0x12345 becomes 2345.
    EXPECT_EQ(format("%hd", 70000), printfFormat("%hd", 70000));
    EXPECT_EQ(format("%hx", 0x12345), "2345");
}

TEST(SysFormat, CharactersStringsAndText)
{
    EXPECT_EQ(format("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(format("[%5s][%-5s][%.2s]", "ab", "ab", "abcdef"), "[   ab][ab   ][ab]");
    const char* volatile none = nullptr;   // volatile: the compiler must not see the null at the call
    EXPECT_EQ(format("%s", static_cast<const char*>(none)), "(null)");
    EXPECT_EQ(format("100%%"), "100%");
    EXPECT_EQ(format("%f stays"), "%f stays") << "no floating point: the text is copied";
    EXPECT_EQ(format("ends with %"), "ends with %");
}

TEST(SysFormat, CutsToTheBuffer)
{
    char buffer[8];
    // The result is the number of characters stored without the terminator, 7 here, where snprintf
    // would return the full length, 10.
    EXPECT_EQ(sys_format(buffer, sizeof buffer, "%s", "0123456789"), 7);
    EXPECT_STREQ(buffer, "0123456");
}

}  // namespace
