// Numbers read from the engine's text files. Portable code.
#include "readers/number_text.h"

#include <charconv>
#include <system_error>

namespace nx {

namespace {

// A character below '0' wraps to a large unsigned value, so one comparison checks both ends: '-'
// gives 253.
bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// The text without its leading and trailing blanks.
TextView without_blanks(TextView text) {
    const char* chars = text.data();
    // Only blanks are cut, not tabs. Text that is all blanks leaves end at 0 and gives an empty
    // view.
    int32_t start = 0, end = text.length();
    while (end > 0 && chars[end - 1] == ' ') --end;
    while (start < end && chars[start] == ' ') ++start;
    return TextView(chars + start, end - start);
}

// Powers of ten that a single-precision real holds exactly.
const float EXACT_POWERS_OF_TEN[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};

}  // namespace

// The standard library is given "e" for the exponent letter (it knows no "D")
// and no leading "+". A value beyond a single-precision real is no number; one
// too small for it is zero.
NumberText number_scan::convert_by_library(const char* first, const char* mantissa_end, const char* last,
                                           bool exponent_negative, float& value) {
    // The copy cannot overflow: scan_real turns away longer numbers before it calls this, and the
    // "e" takes the place of the letter it replaces.
    char copy[number_scan::LONGEST_NUMBER];
    int32_t copied = 0;
    const bool negative = *first == '-';
    for (const char* c = *first == '+' ? first + 1 : first; c < mantissa_end; ++c) copy[copied++] = *c;
    if (mantissa_end < last) {
        copy[copied++] = 'e';
        for (const char* c = mantissa_end + 1; c < last; ++c) copy[copied++] = *c;
    }
    float converted = 0.0f;
    std::from_chars_result result = std::from_chars(copy, copy + copied, converted);
    if (result.ec == std::errc::result_out_of_range) {
        // The out-of-range result does not say which way the value went, so a double decides:
        // 1e-50 fits one and becomes zero, 1e50 fits one and is refused. Where even the double
        // fails, as for 1e-400, the sign of the exponent decides.
        double wide = 0.0;
        std::from_chars_result again = std::from_chars(copy, copy + copied, wide);
        bool tiny = again.ec == std::errc() ? (wide < 1.0 && wide > -1.0) : exponent_negative;
        if (!tiny) return NumberText::not_number;
        converted = negative ? -0.0f : 0.0f;
    } else if (result.ec != std::errc() || result.ptr != copy + copied) {
        return NumberText::not_number;
    }
    value = converted;
    return NumberText::number;
}

float ScannedReal::to_float() const {
    if (converted) return value;
    const float m = float(mantissa);
    // "1.25" arrives as mantissa 125 and scale -2, and 125 / 100 is rounded once. Multiplying by
    // 0.01, which has no exact float, would round twice.
    const float magnitude = scale < 0 ? m / EXACT_POWERS_OF_TEN[-scale] : m * EXACT_POWERS_OF_TEN[scale];
    return negative ? -magnitude : magnitude;
}

NumberText read_real(TextView text, float& value) {
    const TextView number = without_blanks(text);
    if (number.length() == 0) return NumberText::blank;
    const char* const last = number.data() + number.length();
    ScannedReal real;
    NumberText result = NumberText::not_number;
    // scan_real also reports a number when it stops early, as at the "x" of "1.5x", so the end it
    // returns must be checked too.
    if (scan_real(number.data(), last, real, result) != last || result != NumberText::number)
        return NumberText::not_number;
    value = real.to_float();
    return NumberText::number;
}

NumberText read_integer(TextView text, int32_t& value) {
    const TextView number = without_blanks(text);
    if (number.length() == 0) return NumberText::blank;
    int32_t at = 0;
    const bool negative = number[0] == '-';
    if (number[0] == '+' || negative) ++at;
    // A sign alone is not a number.
    if (at >= number.length()) return NumberText::not_number;
    int64_t magnitude = 0;
    for (; at < number.length(); ++at) {
        if (!is_digit(number[at])) return NumberText::not_number;
        magnitude = magnitude * 10 + (number[at] - '0');
        // Checked after every digit, so the 64-bit magnitude cannot overflow however long the text
        // is. 2147483648 itself passes, because with a minus sign it is the lowest 32-bit integer.
        if (magnitude > int64_t(2147483648)) return NumberText::not_number;
    }
    const int64_t signed_value = negative ? -magnitude : magnitude;
    // Without the minus sign, 2147483648 is refused here.
    if (signed_value > 2147483647) return NumberText::not_number;
    value = static_cast<int32_t>(signed_value);
    return NumberText::number;
}

}  // namespace nx
