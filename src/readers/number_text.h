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

// An integer: optional sign and digits, within 32 bits. value is written only
// for a number.
NumberText read_integer(TextView text, int32_t& value);

}  // namespace nx
