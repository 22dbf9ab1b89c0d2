// Free-format numbers and lines as the engine's keyword files carry them.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "util/free_format.h"

namespace nx {
namespace {

std::string double_field(double value) {
    char out[64];
    return std::string(out, size_t(format_double(value, out, sizeof out)));
}

std::string single_field(float value) {
    char out[64];
    return std::string(out, size_t(format_single(value, out, sizeof out)));
}

std::string right_aligned(const std::string& number, int32_t width) {
    return std::string(size_t(width) > number.size() ? size_t(width) - number.size() : 0, ' ') + number;
}

TEST(FreeFormat, NumbersAreRightAlignedWithTheirPrecisionsDigits) {
    const struct {
        double value;
        bool single;
        const char* written;
    } rows[] = {
        {293.15 - double(273.15f), false, "20.0000061035156"},  // the kelvin offset is single precision
        {300.0 / 2.0, false, "150"},
        {1.0 / 3.0, false, "0.333333333333333"},
        {-2.5, false, "-2.5"},
        {0.0, false, "0"},
        {0.0001, false, "0.0001"},
        {1.0e-5, false, "1E-05"},  // below 1e-4: exponent notation
        {123456789012345.0, false, "123456789012345"},
        {1.0e15, false, "1E+15"},                   // more digits than the precision holds
        {999999999999999.5, false, "1E+15"},        // rounded up, the exponent leaves fixed notation
        {9.9999999999999991e-05, false, "0.0001"},  // rounded up, it enters fixed notation
        {123456789012345.67, false, "123456789012346"},
        {-6.02214076e23, false, "-6.02214076E+23"},
        {1.7976931348623157e308, false, "1.79769313486231E+308"},  // rounded up, it would read as infinity
        {-1.797693134862315e308, false, "-1.79769313486231E+308"},
        {1.79769313486231e308, false, "1.79769313486231E+308"},
        {25.0, true, "25"},
        {100.0 / 3.0, true, "33.33333"},
        {0.98, true, "0.98"},
        {12345678.0, true, "1.234568E+07"},
        {1.0e-7, true, "1E-07"},
        {double(0.000099999995f), true, "0.0001"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        if (row.single)
            EXPECT_EQ(single_field(float(row.value)), right_aligned(row.written, SINGLE_FIELD));
        else
            EXPECT_EQ(double_field(row.value), right_aligned(row.written, DOUBLE_FIELD));
    }
}

TEST(FreeFormatLine, StartsWithABlankAndJoinsItemsAsTheyStand) {
    FreeFormatLine line;
    line.text("source").text(" name=").text("W1").text(" TEMP C = ").number(293.15 - double(273.15f));
    ASSERT_TRUE(line.fits());
    std::string expected = " source name=W1 TEMP C = " + right_aligned("20.0000061035156", DOUBLE_FIELD);
    EXPECT_EQ(std::string(line.record().data(), size_t(line.length())), expected);
    EXPECT_EQ(std::string(line.record().data() + line.length(), size_t(RECORD_LENGTH - line.length())),
              std::string(size_t(RECORD_LENGTH - line.length()), ' '));

    line.clear();
    line.text("a = ").trim();
    line.text("b");
    EXPECT_EQ(std::string(line.record().data(), size_t(line.length())), " a =b");
}

// The engine reads no "NAN" or "INF": such a value is not written, and its line does not fit.
TEST(FreeFormat, ValuesThatAreNoFiniteNumbersAreNotWritten) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(double_field(value), "");
        EXPECT_EQ(single_field(float(value)), "");
        FreeFormatLine line;
        line.text("source name=W1 REBC PRES Pa = ").number(value);
        EXPECT_FALSE(line.fits());
        line.clear();
        line.number(float(value));
        EXPECT_FALSE(line.fits());
        EXPECT_EQ(line.length(), 1);
    }
}

TEST(FreeFormatLine, AnItemThatDoesNotFitMarksTheLine) {
    FreeFormatLine line;
    std::string long_text(RECORD_LENGTH - 10, 'x');
    line.text(TextView(long_text.data(), int32_t(long_text.size())));
    EXPECT_TRUE(line.fits());
    line.number(1.5);  // a field of 23 does not fit in the 9 left
    EXPECT_FALSE(line.fits());
    EXPECT_EQ(line.length(), RECORD_LENGTH - 9);
    line.text("y");  // nothing more is written once the line has overflowed
    EXPECT_EQ(line.length(), RECORD_LENGTH - 9);
}

}  // namespace
}  // namespace nx
