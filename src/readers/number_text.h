// Numbers read from the engine's text files the way a list-directed read takes
// a real or an integer. Portable code.
#pragma once

#include "util/text.h"

namespace nx {

enum class NumberText { number, blank, not_number };

// A real: optional sign, digits with an optional decimal point (at least one
// digit), an optional exponent of "E" or "D" in either case with an optional
// sign and digits. Blanks around it are allowed; anything else, "NaN" and
// "Infinity" included, is not a number, and neither is a value beyond the range
// of a single-precision real (one too small to hold reads as zero). value is
// written only for a number.
NumberText read_real(TextView text, float& value);

// A real as read, before it is converted: converting costs more than reading,
// and a reader that checks many numbers but keeps few converts only those.
struct ScannedReal {
    uint64_t mantissa;  // the number is mantissa * 10^scale, or value when converted
    int32_t scale;
    bool negative;
    bool converted;
    float value;

    float to_float() const;
};

// Reads a real from the start of first..last, as far as the characters have
// the form of one, and returns where that ends. result is number when they
// make a whole real within range (real written), not_number otherwise.
// Inline (defined below): the profile reader scans every collected value of
// every record with it, and a call for each costs more than the scan itself.
inline const char* scan_real(const char* first, const char* last, ScannedReal& real, NumberText& result);

// An integer: optional sign and digits, within 32 bits. value is written only
// for a number.
NumberText read_integer(TextView text, int32_t& value);

namespace number_scan {

constexpr int32_t LONGEST_NUMBER = 64;
constexpr int32_t EXACT_DIGITS = 19;  // significant digits a 64-bit mantissa takes
// Mantissas and powers of ten that a single-precision real holds exactly.
constexpr uint64_t EXACT_MANTISSA_LIMIT = uint64_t(1) << 24;
constexpr int32_t EXACT_POWER_LIMIT = 8;

// The value of a digit; 10 or more for any other character.
inline uint32_t digit_value(char c) { return uint32_t(static_cast<unsigned char>(c)) - uint32_t('0'); }

// Adds the digits from at onwards to mantissa (which wraps past 19 digits:
// the count tells) and returns where they end.
inline const char* gather_digits(const char* at, const char* last, uint64_t& mantissa) {
    uint64_t gathered = mantissa;
    for (uint32_t digit; at != last && (digit = digit_value(*at)) <= 9; ++at) gathered = gathered * 10 + digit;
    mantissa = gathered;
    return at;
}

// The checked characters first..last of a real that the quick conversion
// cannot take, converted by the standard library.
NumberText convert_by_library(const char* first, const char* mantissa_end, const char* last, bool exponent_negative,
                              float& value);

}  // namespace number_scan

inline const char* scan_real(const char* first, const char* last, ScannedReal& real, NumberText& result) {
    using namespace number_scan;
    result = NumberText::not_number;
    const char* at = first;
    bool negative = false;
    if (at != last && (*at == '+' || *at == '-')) negative = *at++ == '-';
    // All digits, leading zeros included, gathered into one integer.
    uint64_t mantissa = 0;
    const char* const digits_start = at;
    at = gather_digits(at, last, mantissa);
    int32_t digits = int32_t(at - digits_start), fraction_digits = 0;
    if (at != last && *at == '.') {
        const char* const fraction_start = ++at;
        at = gather_digits(at, last, mantissa);
        fraction_digits = int32_t(at - fraction_start);
        digits += fraction_digits;
    }
    if (digits == 0) return at;

    const char* const mantissa_end = at;
    int32_t exponent = 0;
    bool exponent_negative = false;
    if (at != last && ((*at | 0x20) == 'e' || (*at | 0x20) == 'd')) {
        ++at;
        if (at != last && (*at == '+' || *at == '-')) exponent_negative = *at++ == '-';
        const char* const exponent_start = at;
        for (uint32_t digit; at != last && (digit = digit_value(*at)) <= 9; ++at)
            if (exponent < 100000) exponent = exponent * 10 + int32_t(digit);
        if (at == exponent_start) return at;
        if (exponent_negative) exponent = -exponent;
    }
    if (at - first > LONGEST_NUMBER) return at;

    real.converted = true;
    if (digits <= EXACT_DIGITS && mantissa == 0) {
        real.value = negative ? -0.0f : 0.0f;
        result = NumberText::number;
        return at;
    }
    // Mantissa and power of ten both exact as single-precision reals: one
    // operation gives the correctly rounded value (also where the arithmetic
    // runs wider than single precision), left to to_float.
    const int32_t scale = exponent - fraction_digits;
    if (digits <= EXACT_DIGITS && mantissa < EXACT_MANTISSA_LIMIT && scale >= -EXACT_POWER_LIMIT &&
        scale <= EXACT_POWER_LIMIT) {
        real.mantissa = mantissa;
        real.scale = scale;
        real.negative = negative;
        real.converted = false;
        result = NumberText::number;
        return at;
    }
    result = convert_by_library(first, mantissa_end, at, exponent_negative, real.value);
    return at;
}

}  // namespace nx
