// The layout the engine writes its numbers in: each one right-aligned in a
// field of 14 characters ("  1.234567E+05", " -1.234567E-05"), the fields of a
// line one after the other, with or without a blank between them. A line laid
// out so is read by checking each field at once; any other line is left to the
// general scanner. Portable code.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A whole record of lines in the engine's layout, learnt from one record read
// line by line: where each line ends and, on the lines whose values are
// collected, the form of every byte; the values' fields in the order they are
// collected. A later record is checked against it sixteen bytes at a time.
class RecordPattern {
public:
    static constexpr int32_t MOST_BYTES = 1024;
    static constexpr int32_t MOST_FIELDS = 16;

    void forget() { size_ = 0; }
    bool known() const { return size_ > 0; }
    // The record's bytes, line ends included.
    int32_t size() const { return size_; }
    int32_t field_count() const { return field_count_; }
    // Where the n-th (0-based) collected field starts in the record.
    int32_t field(int32_t n) const { return fields_[n]; }

    // Learning a record: begin, one add_line for each of its lines in order,
    // finish. bytes: the line's raw bytes; kept: the characters the line keeps;
    // raw: its bytes to and with its LF. A line whose values are collected
    // gives its layout and the tokens collected from it, in collecting order.
    void begin() {
        size_ = 0;
        learnt_ = 0;
        field_count_ = 0;
        nonblank_count_ = 0;
        learning_ = true;
    }
    void add_line(const char* bytes, int32_t kept, int32_t raw, const FixedLayout* layout, const int32_t* tokens,
                  int32_t count);
    void finish();
    void abandon() { learning_ = false; }

    // True when the record has the pattern learnt and each collected value
    // lies below 1E+30, so that each reads as a number.
    bool fits(const char* record) const;

private:
    // Bytes checked as digits become '0' and minus signs '+' before they are
    // compared with the pattern, or with its alternative; a free byte (a line
    // whose values are not collected) may be anything but a line end.
    static constexpr unsigned char DIGIT = '0', SIGN = '+';
    void set(int32_t at, unsigned char expected, unsigned char alternative) {
        pattern_[at] = expected;
        alternative_[at] = alternative;
        free_[at] = 0;
    }
    bool checked_pieces_fit(const char* record) const;
    bool line_ends_fit(const char* record) const;

    int32_t size_ = 0;
    int32_t learnt_ = 0;
    bool learning_ = false;
    int32_t field_count_ = 0;
    int16_t fields_[MOST_FIELDS] = {};
    int32_t nonblank_count_ = 0;
    int16_t nonblank_[MOST_FIELDS] = {};  // the last kept character of each free line
    unsigned char pattern_[MOST_BYTES];
    unsigned char alternative_[MOST_BYTES];
    unsigned char free_[MOST_BYTES];
    // The record in pieces of sixteen bytes (the last one ending with the
    // record): those checked against the pattern, and those of free bytes and
    // line ends alone, whose line ends are looked at (a mask per piece).
    static constexpr int32_t MOST_PIECES = MOST_BYTES / 16 + 1;
    int32_t checked_count_ = 0, ends_count_ = 0;
    int16_t checked_[MOST_PIECES];
    int16_t ends_at_[MOST_PIECES];
    uint32_t line_ends_[MOST_PIECES];
};

inline void RecordPattern::add_line(const char* bytes, int32_t kept, int32_t raw, const FixedLayout* layout,
                                    const int32_t* tokens, int32_t count) {
    if (!learning_) return;
    const int32_t at = learnt_;
    if (raw < kept + 1 || raw > kept + 2 || at + raw > MOST_BYTES || kept < 1 ||
        (layout == nullptr && nonblank_count_ == MOST_FIELDS) || field_count_ + count > MOST_FIELDS) {
        learning_ = false;
        return;
    }
    learnt_ += raw;
    set(at + raw - 1, '\n', '\n');
    if (raw == kept + 2) set(at + kept, '\r', '\r');
    if (layout == nullptr) {
        for (int32_t i = 0; i < kept; ++i) free_[at + i] = 0xff;
        if (bytes[kept - 1] == ' ') learning_ = false;  // the check for a blank line looks there
        nonblank_[nonblank_count_++] = int16_t(at + kept - 1);
        return;
    }
    for (int32_t i = 0; i < kept; ++i) set(at + i, ' ', ' ');
    for (int32_t n = 1; n <= layout->count(); ++n) {
        const int32_t start = at + layout->field_start(n);
        const unsigned char form[ENGINE_FIELD_WIDTH + 1] = " +0.000000E+00";
        for (int32_t i = 0; i < ENGINE_FIELD_WIDTH; ++i) set(start + i, form[i], form[i]);
        alternative_[start + 1] = ' ';  // a blank or a sign before the digits
    }
    for (int32_t i = 0; i < count; ++i) fields_[field_count_++] = int16_t(at + layout->field_start(tokens[i]));
}

inline void RecordPattern::finish() {
    if (!learning_ || learnt_ < 16) return;
    learning_ = false;
    checked_count_ = 0;
    ends_count_ = 0;
    const int32_t pieces = (learnt_ + 15) / 16;
    for (int32_t v = 0; v < pieces; ++v) {
        const int32_t at = v * 16 + 16 <= learnt_ ? v * 16 : learnt_ - 16;
        bool only_ends = true;
        uint32_t ends = 0;
        for (int32_t i = 0; i < 16; ++i) {
            const bool line_end = free_[at + i] == 0 && pattern_[at + i] == '\n';
            if (line_end) ends |= 1u << i;
            if (free_[at + i] == 0 && !line_end) only_ends = false;
        }
        if (only_ends) {
            ends_at_[ends_count_] = int16_t(at);
            line_ends_[ends_count_++] = ends;
        } else {
            checked_[checked_count_++] = int16_t(at);
        }
    }
    size_ = learnt_;
}

// Every piece looked at before the answer is taken: the pieces are few and
// the answer mostly yes.
inline bool RecordPattern::checked_pieces_fit(const char* record) const {
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), minus = _mm_set1_epi8('-'),
                  minus_to_plus = _mm_set1_epi8('-' - '+'), line_end = _mm_set1_epi8('\n');
    __m128i all = _mm_set1_epi8(-1);
    for (int32_t p = 0; p < checked_count_; ++p) {
        const int32_t at = checked_[p];
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + at));
        const __m128i digit = _mm_sub_epi8(x, zero);
        const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit);
        const __m128i is_minus = _mm_cmpeq_epi8(x, minus);
        const __m128i normal =
            _mm_sub_epi8(_mm_sub_epi8(x, _mm_and_si128(is_digit, digit)), _mm_and_si128(is_minus, minus_to_plus));
        const __m128i expected = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern_ + at));
        const __m128i alternative = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alternative_ + at));
        const __m128i free = _mm_loadu_si128(reinterpret_cast<const __m128i*>(free_ + at));
        const __m128i ok =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(normal, expected), _mm_cmpeq_epi8(normal, alternative)),
                         _mm_andnot_si128(_mm_cmpeq_epi8(x, line_end), free));
        all = _mm_and_si128(all, ok);
    }
    return _mm_movemask_epi8(all) == 0xffff;
#else
    for (int32_t p = 0; p < checked_count_; ++p) {
        for (int32_t i = checked_[p]; i < checked_[p] + 16; ++i) {
            const unsigned char c = static_cast<unsigned char>(record[i]);
            if (free_[i] != 0) {
                if (c == '\n') return false;
                continue;
            }
            const unsigned char normal = c >= '0' && c <= '9' ? DIGIT : c == '-' ? SIGN : c;
            if (normal != pattern_[i] && normal != alternative_[i]) return false;
        }
    }
    return true;
#endif
}

inline bool RecordPattern::line_ends_fit(const char* record) const {
    uint32_t differ = 0;
    for (int32_t p = 0; p < ends_count_; ++p) {
        const char* piece = record + ends_at_[p];
#if defined(__SSE2__)
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece));
        differ |= uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')))) ^ line_ends_[p];
#else
        for (int32_t i = 0; i < 16; ++i) differ |= (uint32_t(piece[i] == '\n') << i) ^ (line_ends_[p] & (1u << i));
#endif
    }
    return differ == 0;
}

inline bool RecordPattern::fits(const char* record) const {
    if (!line_ends_fit(record) || !checked_pieces_fit(record)) return false;
    for (int32_t i = 0; i < nonblank_count_; ++i)
        if (record[nonblank_[i]] == ' ') return false;
    for (int32_t i = 0; i < field_count_; ++i) {
        const char* value = record + fields_[i];
        if (value[11] == '+' && value[12] > '2') return false;
    }
    return true;
}

}  // namespace nx
