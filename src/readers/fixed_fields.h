// The layout the engine writes its numbers in: each one right-aligned in a
// field of 14 characters ("  1.234567E+05", " -1.234567E-05"), the fields of a
// line one after the other, with or without a blank between them. A line laid
// out so is read by checking each field at once; any other line is left to the
// general scanner. Portable code.
#pragma once

#include <cstdint>
#include <cstring>

#include "util/text.h"

namespace nx {

constexpr int32_t ENGINE_FIELD_WIDTH = 14;

// True when the 14 characters are one engine field: a blank, a blank or a minus
// sign, a digit, a point, six digits, "E", a sign and two digits, and the value
// within the range of a single-precision real (below 1E+30), so that the general
// scanner reads it as a number too.
inline bool is_engine_field(const char* field) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Characters 0 to 7 and 6 to 13, the first in the lowest byte.
    constexpr uint64_t FIXED_LOW = 0x000000002e000020ull;  // ' ' at 0, '.' at 3
    constexpr uint64_t FIXED_LOW_MASK = 0x00000000ff0000ffull;
    constexpr uint64_t DIGITS_LOW = 0xffffffff00ff0000ull;  // 2, 4 to 7
    constexpr uint64_t FIXED_HIGH = 0x0000004500000000ull;  // 'E' at 10
    constexpr uint64_t FIXED_HIGH_MASK = 0x000000ff00000000ull;
    constexpr uint64_t DIGITS_HIGH = 0xffff0000ffffffffull;  // 6 to 9, 12 and 13
    constexpr uint64_t ZEROS = 0x3030303030303030ull;
    constexpr uint64_t LOW_SEVEN = 0x7f7f7f7f7f7f7f7full;
    constexpr uint64_t TO_HIGH_BIT = 0x7676767676767676ull;  // 9 + 0x76 is the last below 0x80
    constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;
    uint64_t low = 0, high = 0;
    std::memcpy(&low, field, 8);
    std::memcpy(&high, field + 6, 8);
    // Each digit byte less '0' below 10: no high bit before or after adding 0x76
    // (masked to seven bits first, so that no lane carries into the next).
    const uint64_t low_digits = (low ^ ZEROS) & DIGITS_LOW, high_digits = (high ^ ZEROS) & DIGITS_HIGH;
    const uint64_t not_digits = (low_digits | (((low_digits & LOW_SEVEN) + TO_HIGH_BIT) & DIGITS_LOW) | high_digits |
                                 (((high_digits & LOW_SEVEN) + TO_HIGH_BIT) & DIGITS_HIGH)) &
                                HIGH_BITS;
    if (not_digits != 0 || (low & FIXED_LOW_MASK) != FIXED_LOW || (high & FIXED_HIGH_MASK) != FIXED_HIGH) return false;
#else
    if (field[0] != ' ' || field[3] != '.' || field[10] != 'E') return false;
    for (int32_t i : {2, 4, 5, 6, 7, 8, 9, 12, 13})
        if (static_cast<unsigned char>(field[i] - '0') > 9) return false;
#endif
    const char sign = field[1], exponent_sign = field[11];
    return (sign == ' ' || sign == '-') && (exponent_sign == '-' || (exponent_sign == '+' && field[12] <= '2'));
}

// Where the fields of one kind of line lie, learnt from a line the general
// scanner read: the end of each field and the line's length.
class FixedLayout {
public:
    static constexpr int32_t MOST_FIELDS = 16;

    // Learns the line's layout when every token of it is an engine field
    // (blanks only between them); forgets it otherwise.
    void learn(TextView line) {
        count_ = 0;
        length_ = line.length();
        const char* chars = line.data();
        int32_t at = 0, previous_end = 0;
        for (;;) {
            while (at < length_ && chars[at] == ' ') ++at;
            if (at == length_) return;
            int32_t end = at;
            while (end < length_ && chars[end] != ' ') ++end;
            if (count_ == MOST_FIELDS || end - ENGINE_FIELD_WIDTH < previous_end ||
                !is_engine_field(chars + end - ENGINE_FIELD_WIDTH)) {
                count_ = 0;
                return;
            }
            ends_[count_++] = int16_t(end);
            previous_end = end;
            at = end;
        }
    }
    void forget() { count_ = 0; }

    // True when the line has the layout learnt: the same length, an engine
    // field at each place and blanks between the fields. Its n-th token is then
    // field n.
    bool fits(TextView line) const {
        if (count_ == 0 || line.length() != length_) return false;
        const char* chars = line.data();
        int32_t previous_end = 0;
        for (int32_t n = 0; n < count_; ++n) {
            const int32_t start = ends_[n] - ENGINE_FIELD_WIDTH;
            for (int32_t i = previous_end; i < start; ++i)
                if (chars[i] != ' ') return false;
            if (!is_engine_field(chars + start)) return false;
            previous_end = ends_[n];
        }
        for (int32_t i = previous_end; i < length_; ++i)
            if (chars[i] != ' ') return false;
        return true;
    }

    int32_t count() const { return count_; }
    // The first character of the field of the n-th (1-based) token.
    int32_t field_start(int32_t n) const { return ends_[n - 1] - ENGINE_FIELD_WIDTH; }

private:
    int32_t count_ = 0;
    int32_t length_ = 0;
    int16_t ends_[MOST_FIELDS] = {};
};

}  // namespace nx
