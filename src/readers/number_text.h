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
const char* scan_real(const char* first, const char* last, ScannedReal& real, NumberText& result);

// An integer: optional sign and digits, within 32 bits. value is written only
// for a number.
NumberText read_integer(TextView text, int32_t& value);

}  // namespace nx
