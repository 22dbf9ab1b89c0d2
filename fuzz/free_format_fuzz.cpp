// Fuzzes the free-format number writer with doubles and single-precision
// values (the input's first 8 and next 4 bytes). Beyond the sanitizers: a
// number is right-aligned in its field and reads back to the value it was
// written from, to its precision's 15 or 7 significant digits: through the
// library's own reader for single-precision values, through strtold for doubles
// (the library reads no doubles; its reader must still take their form). A
// value that is no finite number is not written. A number is also byte for byte
// what the C library's %G gives in the C locale, the form the engine was always
// given.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "readers/number_text.h"
#include "support/fuzz_support.h"
#include "util/free_format.h"

namespace nx::fuzz {
namespace {

// The number of a field: leading blanks, then characters that are no blank.
std::string number_of(const char* field, int32_t length, int32_t width) {
    FUZZ_CHECK(length >= width, "a field of %d, narrower than %d", int(length), int(width));
    int32_t start = 0;
    while (start < length && field[start] == ' ') ++start;
    std::string number(field + start, size_t(length - start));
    FUZZ_CHECK(!number.empty() && number.find(' ') == std::string::npos, "\"%.*s\" is not one right-aligned number",
               int(length), field);
    return number;
}

// The C locale's %G of the value (this program never leaves the C locale).
void check_as_in_c_locale(const std::string& number, double value, int32_t digits) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.*G", int(digits), value);
    FUZZ_CHECK(number == expected, "%.17g written as %s, the C locale's %%G gives %s", value, number.c_str(), expected);
}

// Written with the given significant digits, the value is off by at most half
// a unit of the last digit, and reading it back rounds once more. Compared in
// long double, whose range holds a double rounded up past the largest double.
bool close_enough(long double read, long double value, int32_t digits, long double rounding, long double smallest) {
    const long double tolerance = fabsl(value) * (0.5L * powl(10.0L, 1 - digits) + rounding) * (1 + 1e-9L) + smallest;
    return fabsl(read - value) <= tolerance;
}

void check_double(double value) {
    char field[64];
    const int32_t length = format_double(value, field, sizeof field);
    if (!std::isfinite(value)) {
        FUZZ_CHECK(length == 0 && !FreeFormatLine().number(value).fits(), "%.17g written", value);
        return;
    }
    const std::string number = number_of(field, length, DOUBLE_FIELD);
    if (std::fabs(value) <= 1.79769313486231e308) check_as_in_c_locale(number, value, DOUBLE_DIGITS);
    const long double read = std::strtold(number.c_str(), nullptr);
    FUZZ_CHECK(close_enough(read, value, DOUBLE_DIGITS, DBL_EPSILON / 2, DBL_TRUE_MIN), "%.17g written as %s", value,
               number.c_str());
    float single = 0.0f;
    const NumberText kind = read_real(view_of(number), single);
    if (std::fabs(value) < FLT_MAX)
        FUZZ_CHECK(kind == NumberText::number, "%.17g written as %s, which the reader does not take", value,
                   number.c_str());
    if (kind == NumberText::number)
        FUZZ_CHECK(close_enough(single, value, DOUBLE_DIGITS, FLT_EPSILON / 2, FLT_TRUE_MIN),
                   "%.17g written as %s, read as %.9g", value, number.c_str(), double(single));

    // In a line, the same field follows the line's leading blank.
    FreeFormatLine line;
    line.number(value);
    FUZZ_CHECK(line.fits() && line.length() == 1 + length &&
                   std::memcmp(line.record().data() + 1, field, size_t(length)) == 0,
               "%.17g in a line differs from its field", value);
}

void check_single(float value) {
    char field[64];
    const int32_t length = format_single(value, field, sizeof field);
    if (!std::isfinite(value)) {
        FUZZ_CHECK(length == 0 && !FreeFormatLine().number(value).fits(), "%.9g written", double(value));
        return;
    }
    const std::string number = number_of(field, length, SINGLE_FIELD);
    check_as_in_c_locale(number, double(value), SINGLE_DIGITS);
    float read = 0.0f;
    FUZZ_CHECK(read_real(view_of(number), read) == NumberText::number,
               "%.9g written as %s, which the reader does not take", double(value), number.c_str());
    FUZZ_CHECK(close_enough(read, value, SINGLE_DIGITS, FLT_EPSILON / 2, FLT_TRUE_MIN),
               "%.9g written as %s, read as %.9g", double(value), number.c_str(), double(read));
    // Too small a field takes nothing.
    FUZZ_CHECK(format_single(value, field, length - 1) == 0, "%.9g written into a field too small", double(value));
}

}  // namespace
}  // namespace nx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nx::fuzz;
    uint8_t bytes[12] = {};
    if (size > sizeof bytes) return -1;
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    double wide = 0.0;
    float single = 0.0f;
    std::memcpy(&wide, bytes, sizeof wide);
    std::memcpy(&single, bytes + sizeof wide, sizeof single);
    check_double(wide);
    check_single(single);
    Sandbox::get().check_after_input();
    return 0;
}
