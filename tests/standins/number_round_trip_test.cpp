// Every number the coupling's free-format writer produces reads back in the
// stand-in engine as the number rounded to the writer's digits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "standin_text.h"
#include "util/free_format.h"

namespace nx {
namespace {

// Both tests send values through format_double or format_single and parse the text with
// standin::read_real. The first compares what was read with a table of expected literals, the
// second with nothing but the text itself: it formats the value just read and wants the same
// characters. The writers' return value is the length of the text, and the tests cut the buffer by
// it instead of looking for a terminator.
TEST(FreeFormatNumbers, ReadBackInTheEngineAsWritten) {
    // Each value with its rounding to the precision's digits, as a literal the compiler reads.
    const struct {
        double value;
        // Doubles are expected with 15 significant digits. For example 273.15f is really
        // 273.149993896484375, so 293.15 minus it is 20.000006103515625, which is written as
        // 20.0000061035156.
        double rounded;
    } doubles[] = {
        {0.0, 0.0},
        {-0.0, -0.0},
        {1.0, 1.0},
        {-1.0, -1.0},
        {0.1, 0.1},
        {1.0 / 3.0, 0.333333333333333},
        {-2.0 / 3.0, -0.666666666666667},
        {293.15 - double(273.15f), 20.0000061035156},
        {300.0 / 2.0, 150.0},
        {5.0e6, 5.0e6},
        {0.0001, 0.0001},
        {1.23456789012345e-5, 1.23456789012345e-5},  // exponent notation below 1e-4
        {99999.99999999994, 99999.9999999999},
        {999999999999999.0, 999999999999999.0},  // the most digits fixed notation holds
        {1.0e15, 1.0e15},
        {123456789012345678.0, 1.23456789012346e17},
        {3.141592653589793, 3.14159265358979},
        {-6.02214076e23, -6.02214076e23},
        {1.0e300, 1.0e300},
        {-1.0e-300, -1.0e-300},
        {DBL_MIN, 2.2250738585072e-308},
        {std::numeric_limits<double>::denorm_min(), 4.94065645841247e-324},
        {DBL_MAX, 1.79769313486231e308},  // written below the largest double, not rounded past it
        {-DBL_MAX, -1.79769313486231e308},
    };
    const struct {
        float value;
        // Singles carry 7 significant digits, and the expectation is a double because read_real
        // yields one: 0.98f is written as 0.98 and has to read as the double 0.98, not as 0.98f
        // widened, which is about 0.98000002.
        double rounded;
    } singles[] = {
        {0.0f, 0.0},
        {-0.0f, -0.0},
        {25.0f, 25.0},
        {0.98f, 0.98},
        {1.02f, 1.02},
        {-1.0f / 3.0f, -0.3333333},
        {100.0f / 3.0f, 33.33333},
        {float(0.8 / double(1.2232f)), 0.6540223},
        {12345678.0f, 1.234568e7},
        {1.0e-7f, 1.0e-7},
        {0.00012345678f, 0.0001234568},
        {FLT_MAX, 3.402823e38},
        {-FLT_MIN, -1.175494e-38},
        {std::numeric_limits<float>::denorm_min(), 1.401298e-45},
    };
    auto read_back = [](const char* field, int32_t length, double& value) {
        return standin::read_real(std::string(field, size_t(length)), value) == standin::RealText::finite;
    };
    char field[64];
    for (const auto& row : doubles) {
        SCOPED_TRACE(row.rounded);
        int32_t n = format_double(row.value, field, sizeof field);
        ASSERT_GT(n, 0);
        // A value that is in neither table, so a read that reports success without storing a
        // number fails the comparison below.
        double read = -12345.0;
        ASSERT_TRUE(read_back(field, n, read)) << std::string(field, size_t(n));
        EXPECT_EQ(read, row.rounded) << std::string(field, size_t(n));
        // EXPECT_EQ takes -0.0 and 0.0 as equal, so only the sign bit shows that a negative zero
        // kept its sign.
        EXPECT_EQ(std::signbit(read), std::signbit(row.rounded));
    }
    for (const auto& row : singles) {
        SCOPED_TRACE(row.rounded);
        int32_t n = format_single(row.value, field, sizeof field);
        ASSERT_GT(n, 0);
        double read = -12345.0;
        ASSERT_TRUE(read_back(field, n, read)) << std::string(field, size_t(n));
        EXPECT_EQ(read, row.rounded) << std::string(field, size_t(n));
        EXPECT_EQ(std::signbit(read), std::signbit(row.rounded));
    }
}

// A sweep over magnitudes and signs: reading back what was written and
// writing it again gives the same text.
TEST(FreeFormatNumbers, WritingWhatWasReadBackGivesTheSameText) {
    char first[64], second[64];
    // The exponents run -320, -313 and so on up to 303. The first two give subnormal doubles,
    // which hold fewer digits than normal ones.
    for (int exponent = -320; exponent <= 308; exponent += 7) {
        for (double mantissa : {1.0, -1.0, 1.2345678901234567, -9.87654321987654321, 5.5}) {
            // The product may be off in its last bits, which does no harm here: text is compared
            // with text, never with an exact expected value.
            double value = mantissa * std::pow(10.0, exponent);
            if (!std::isfinite(value)) continue;
            SCOPED_TRACE(value);
            int32_t n = format_double(value, first, sizeof first);
            double read = 0.0;
            ASSERT_EQ(standin::read_real(std::string(first, size_t(n)), read), standin::RealText::finite);
            int32_t m = format_double(read, second, sizeof second);
            EXPECT_EQ(std::string(first, size_t(n)), std::string(second, size_t(m)));
            // Keeps the cast to float within the normal range of a single, about 1.2e-38 to
            // 3.4e38.
            if (std::fabs(value) < 1e-37 || std::fabs(value) > 3e38) continue;
            float single = float(value);
            n = format_single(single, first, sizeof first);
            ASSERT_EQ(standin::read_real(std::string(first, size_t(n)), read), standin::RealText::finite);
            m = format_single(float(read), second, sizeof second);
            EXPECT_EQ(std::string(first, size_t(n)), std::string(second, size_t(m)));
        }
    }
}

}  // namespace
}  // namespace nx
