// Free-format keyword lines. Portable code: no operating-system calls.
#include "util/free_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace nx {

namespace {

// The general form of the C locale's %G, whatever locale the host set:
// fixed notation for exponents from -4 up to the digits less one, the
// fraction's trailing zeros dropped, a point for the decimal separator and an
// upper-case "E". The engine reads both notations.
int32_t format_number(double value, int32_t digits, int32_t field, char* out, int32_t capacity) {
    // "NAN" and "INF" are no numbers the engine reads.
    if (!std::isfinite(value)) return 0;
    char number[48];
    std::to_chars_result written =
        std::to_chars(number, number + sizeof number, value, std::chars_format::general, digits);
    if (written.ec != std::errc()) return 0;
    int32_t n = static_cast<int32_t>(written.ptr - number);
    for (int32_t i = 0; i < n; ++i)
        if (number[i] == 'e') number[i] = 'E';
    int32_t width = n < field ? field : n;
    if (width > capacity) return 0;
    int32_t blanks = width - n;
    std::memset(out, ' ', size_t(blanks));
    std::memcpy(out + blanks, number, size_t(n));
    return width;
}

}  // namespace

// The largest doubles round up, at 15 digits, past the largest double: their
// text would read back as infinity. They are written as the largest 15-digit
// number that reads back.
constexpr double LARGEST_DOUBLE_TEXT = 1.79769313486231e308;

int32_t format_double(double value, char* out, int32_t capacity) {
    if (std::fabs(value) > LARGEST_DOUBLE_TEXT && std::isfinite(value))
        value = std::copysign(LARGEST_DOUBLE_TEXT, value);
    return format_number(value, DOUBLE_DIGITS, DOUBLE_FIELD, out, capacity);
}

int32_t format_single(float value, char* out, int32_t capacity) {
    return format_number(static_cast<double>(value), SINGLE_DIGITS, SINGLE_FIELD, out, capacity);
}

void FreeFormatLine::clear() {
    record_.clear();
    length_ = 0;
    fits_ = true;
    append(" ", 1);
}

void FreeFormatLine::append(const char* chars, int32_t count) {
    if (!fits_ || count > RECORD_LENGTH - length_) {
        fits_ = false;
        return;
    }
    if (count > 0) std::memcpy(record_.data() + length_, chars, size_t(count));
    length_ += count;
}

FreeFormatLine& FreeFormatLine::text(TextView item) {
    append(item.data(), item.length());
    return *this;
}

FreeFormatLine& FreeFormatLine::number(double value) {
    char field[64];
    int32_t n = format_double(value, field, sizeof field);
    if (n == 0) fits_ = false;
    append(field, n);
    return *this;
}

FreeFormatLine& FreeFormatLine::number(float value) {
    char field[64];
    int32_t n = format_single(value, field, sizeof field);
    if (n == 0) fits_ = false;
    append(field, n);
    return *this;
}

void FreeFormatLine::trim() {
    while (length_ > 0 && record_[length_ - 1] == ' ') record_[--length_] = ' ';
}

}  // namespace nx
