// Numbers in the engine's text files.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "readers/number_text.h"

namespace nx {
namespace {

// For view(c.text) the string is a temporary that lives to the end of the full expression, so the
// view has to be used within that expression and not kept.
TextView view(const std::string& text) { return TextView(text.data(), int32_t(text.size())); }

TEST(NumberText, ReadsTheRealsOfAListDirectedRead) {
    struct Case {
        const char* text;
        float value;
    };
    // The exponent letter may be E or D in either case. A value too small for a float reads as
    // zero and is not refused: 0.00000001E-40 is 1E-48, below the smallest float of about 1.4E-45.
    // With a zero mantissa even the exponent 99999 does no harm.
    const Case cases[] = {
        {"7", 7.0f},
        {"-7", -7.0f},
        {"+7", 7.0f},
        {"2.5", 2.5f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"-.25", -0.25f},
        {"1.5E3", 1500.0f},
        {"1.5e3", 1500.0f},
        {"1.5D3", 1500.0f},
        {"1.5d-3", 0.0015f},
        {"2E+2", 200.0f},
        {"  12.0  ", 12.0f},
        {"0.1", 0.1f},
        {"000123", 123.0f},
        {"3.4E38", 3.4e38f},
        {"1E-50", 0.0f},
        {"0E99999", 0.0f},
        {"0.00000001E-40", 0.0f},
        {"12345678901234567890", 1.2345679e19f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A value that none of the cases holds, so a result reported without being stored would
        // show.
        float value = -99.0f;
        ASSERT_EQ(read_real(view(c.text), value), NumberText::number);
        // This comparison allows a few units in the last place; the next test asks for the exact
        // float.
        EXPECT_FLOAT_EQ(value, c.value);
    }
    float negative_zero = 1.0f;
    ASSERT_EQ(read_real("-0.0", negative_zero), NumberText::number);
    // -0.0 compares equal to 0.0, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(negative_zero));
}

// The quick conversion must give the correctly rounded value, as the standard
// library's does, wherever arithmetic runs wider than single precision too.
TEST(NumberText, RoundsAsTheStandardConversionDoes) {
    // A fixed start makes the numbers repeat from run to run, so a failure can be reproduced. The
    // unsigned arithmetic wraps at 32 bits by definition.
    uint32_t seed = 2024;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        // The remainder is made an int before 12 is taken away; in unsigned arithmetic a small one
        // would wrap to a huge number. The exponent stays within -12 and 11.
        double magnitude = std::pow(10.0, int(next() % 24) - 12);
        double value = (double(next()) / 4294967296.0) * magnitude * ((next() & 1) ? 1 : -1);
        char text[64];
        const int precision = int(next() % 9);
        // Odd rounds print with an exponent and even rounds in fixed notation, with 0 to 8
        // decimals taken from precision.
        std::snprintf(text, sizeof text, (i & 1) ? "%.*E" : "%.*f", precision, value);
        if (std::strlen(text) > 40) continue;
        float expected = 0.0f, got = 0.0f;
        // from_chars is the reference. It takes no leading blank or plus sign, and these formats
        // write neither.
        auto result = std::from_chars(text, text + std::strlen(text), expected);
        if (result.ec != std::errc()) continue;
        ASSERT_EQ(read_real(view(text), got), NumberText::number) << text;
        // The same float, to the sign of a zero (the texts give no NaN).
        ASSERT_EQ(got, expected) << text;
        ASSERT_EQ(std::signbit(got), std::signbit(expected)) << text;
        ++checked;
    }
    // Rounds that were skipped are not counted, so the test cannot pass by comparing next to
    // nothing.
    EXPECT_GT(checked, 15000);
}

TEST(NumberText, RefusesWhatIsNotANumberAndLeavesTheValue) {
    // Too large is refused where too small is not: 3.5E38 lies just above the largest float, about
    // 3.4028E38.
    const char* cases[] = {
        "NaN",    "nan",   "Infinity",   "inf",   "-INF",                        // no special values
        "1.2.3",  "--1",   "+-1",        "+",     "-",     ".",    "E5", ".E5",  // broken mantissas
        "1E",     "1E+",   "1.5F3",      "1.5Q3", "1E5.0", "1D 2",               // broken exponents
        "1,5",    "1.5,",  "0x10",       "12abc", "1 2",   "'1'",                // other characters
        "3.5E38", "-1E39", "1E99999999",                                         // beyond a single-precision real
        "1\t2",   "\x01",  "1\x80",                                              // control and binary bytes
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        float value = -99.0f;
        EXPECT_EQ(read_real(view(text), value), NumberText::not_number);
        // An exact comparison is right here, because a refused text must leave the variable
        // untouched.
        EXPECT_EQ(value, -99.0f);
    }
}

// Blank is a result of its own, so a caller can tell a value left out from a broken one; in both
// cases the variable keeps what it held.
TEST(NumberText, BlankTextIsNeitherNumberNorError) {
    float value = -99.0f;
    int32_t integer = -99;
    EXPECT_EQ(read_real("", value), NumberText::blank);
    EXPECT_EQ(read_real("      ", value), NumberText::blank);
    EXPECT_EQ(read_integer("    ", integer), NumberText::blank);
    EXPECT_EQ(value, -99.0f);
    EXPECT_EQ(integer, -99);
}

TEST(NumberText, ReadsThirtyTwoBitIntegersOnly) {
    struct Case {
        const char* text;
        bool number;
        int32_t value;
    };
    // Both ends of the 32-bit range are read, and one past the upper end is refused instead of
    // wrapping to a negative number. Forms that are good reals, such as 26.0 and 1E3, are no
    // integers even though their values are whole.
    const Case cases[] = {
        {"26", true, 26},
        {"-3", true, -3},
        {"+0", true, 0},
        {" 42 ", true, 42},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},  // beyond 32 bits
        {"26.0", false, 0},
        {"1E3", false, 0},
        {"-", false, 0},
        {"x", false, 0},
        {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t value = -99;
        EXPECT_EQ(read_integer(view(c.text), value) == NumberText::number, c.number);
        // In the refused rows the value column is not used: the variable must still hold -99.
        EXPECT_EQ(value, c.number ? c.value : -99);
    }
}

}  // namespace
}  // namespace nx
