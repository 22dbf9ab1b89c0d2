// Numbers read from the engine's text files. Portable code.
#include "readers/number_text.h"

#include <charconv>
#include <system_error>

namespace nx {

namespace {

constexpr int32_t LONGEST_NUMBER = 64;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text without its leading and trailing blanks.
TextView without_blanks(TextView text) {
    int32_t start = 0;
    while (start < text.length() && text[start] == ' ') ++start;
    return text.from(start).trimmed();
}

}  // namespace

NumberText read_real(TextView text, float& value) {
    TextView number = without_blanks(text);
    if (number.length() == 0) return NumberText::blank;
    if (number.length() > LONGEST_NUMBER) return NumberText::not_number;

    // Checked character by character, and copied with "e" for the exponent
    // letter, since the conversion below knows no "D".
    char copy[LONGEST_NUMBER];
    int32_t at = 0, length = number.length();
    bool negative = false;
    if (number[at] == '+' || number[at] == '-') negative = number[at++] == '-';
    // Where the first non-zero digit stands tells the size of the number
    // before the exponent part: 1-based position within the integer digits or
    // within the fraction digits.
    int32_t integer_digits = 0, fraction_digits = 0, first_nonzero = 0;
    bool seen_point = false, nonzero_in_fraction = false;
    for (; at < length; ++at) {
        char c = number[at];
        if (is_digit(c)) {
            int32_t& count = seen_point ? fraction_digits : integer_digits;
            ++count;
            if (c != '0' && first_nonzero == 0) {
                first_nonzero = count;
                nonzero_in_fraction = seen_point;
            }
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    int32_t digits = integer_digits + fraction_digits;
    bool seen_nonzero = first_nonzero != 0;
    int32_t magnitude = nonzero_in_fraction ? -first_nonzero : integer_digits - first_nonzero;
    if (digits == 0) return NumberText::not_number;
    int32_t mantissa_end = at;
    int64_t exponent = 0;
    if (at < length) {
        char letter = number[at];
        if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') return NumberText::not_number;
        ++at;
        bool exponent_negative = false;
        if (at < length && (number[at] == '+' || number[at] == '-')) exponent_negative = number[at++] == '-';
        if (at >= length) return NumberText::not_number;
        for (; at < length; ++at) {
            if (!is_digit(number[at])) return NumberText::not_number;
            if (exponent < 100000) exponent = exponent * 10 + (number[at] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (!seen_nonzero) {
        value = negative ? -0.0f : 0.0f;
        return NumberText::number;
    }
    // Far outside the range of a single-precision real either way.
    int64_t decimal_exponent = magnitude + exponent;
    if (decimal_exponent > 40) return NumberText::not_number;
    if (decimal_exponent < -50) {
        value = negative ? -0.0f : 0.0f;
        return NumberText::number;
    }

    int32_t copied = 0;
    for (int32_t i = 0; i < mantissa_end; ++i) copy[copied++] = number[i];
    if (mantissa_end < length) {
        copy[copied++] = 'e';
        for (int32_t i = mantissa_end + 1; i < length; ++i) copy[copied++] = number[i];
    }
    // from_chars takes no leading "+".
    const char* first = copy;
    if (*first == '+') ++first;
    float converted = 0.0f;
    std::from_chars_result result = std::from_chars(first, copy + copied, converted);
    if (result.ec == std::errc::result_out_of_range) {
        if (decimal_exponent >= 0) return NumberText::not_number;
        converted = negative ? -0.0f : 0.0f;
    } else if (result.ec != std::errc() || result.ptr != copy + copied) {
        return NumberText::not_number;
    }
    value = converted;
    return NumberText::number;
}

NumberText read_integer(TextView text, int32_t& value) {
    TextView number = without_blanks(text);
    if (number.length() == 0) return NumberText::blank;
    int32_t at = 0;
    bool negative = false;
    if (number[at] == '+' || number[at] == '-') negative = number[at++] == '-';
    if (at >= number.length()) return NumberText::not_number;
    int64_t magnitude = 0;
    for (; at < number.length(); ++at) {
        if (!is_digit(number[at])) return NumberText::not_number;
        magnitude = magnitude * 10 + (number[at] - '0');
        if (magnitude > int64_t(2147483648)) return NumberText::not_number;
    }
    int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value > 2147483647) return NumberText::not_number;
    value = static_cast<int32_t>(signed_value);
    return NumberText::number;
}

}  // namespace nx
