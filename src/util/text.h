// Fixed-length blank-padded texts and views over texts the host passes in.
// Portable code: no operating-system calls.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace nx {

// A read-only view over characters that carry no terminator. A length of 0 or
// less is an empty text, as the host may pass any length.
class TextView {
public:
    constexpr TextView() = default;
    constexpr TextView(const char* chars, int32_t length)
        : chars_(length > 0 ? chars : nullptr), length_(length > 0 && chars ? length : 0) {}
    // A literal: its characters without the terminator.
    template <std::size_t N>
    constexpr TextView(const char (&literal)[N]) : chars_(literal), length_(int32_t(N - 1)) {}

    const char* data() const { return chars_; }
    constexpr int32_t length() const { return length_; }
    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): the analyzer loses that an empty view has no positions.
    constexpr char operator[](int32_t i) const { return chars_[i]; }

    // Position of the last character that is not a blank (0 when all blank).
    int32_t trimmed_length() const {
        int32_t n = length_;
        // Fields are mostly padding: eight blanks at a time first.
        constexpr uint64_t EIGHT_BLANKS = 0x2020202020202020ull;
        for (uint64_t word; n >= 8; n -= 8) {
            std::memcpy(&word, chars_ + n - 8, 8);
            if (word != EIGHT_BLANKS) break;
        }
        while (n > 0 && chars_[n - 1] == ' ') --n;
        return n;
    }
    TextView trimmed() const { return TextView(chars_, trimmed_length()); }
    bool is_blank() const { return trimmed_length() == 0; }

    // The first n characters (fewer when the text is shorter).
    TextView first(int32_t n) const { return TextView(chars_, n < length_ ? n : length_); }
    // Characters from 0-based position start to the end.
    TextView from(int32_t start) const {
        if (start <= 0) return *this;
        if (start >= length_) return TextView();
        return TextView(chars_ + start, length_ - start);
    }
    // The text without its last n characters (empty when n covers it all).
    TextView drop_last(int32_t n) const { return first(length_ - n); }

    // True when the first characters equal the keyword, compared as bytes.
    bool starts_with(TextView keyword) const {
        return keyword.length_ <= length_ &&
               (keyword.length_ == 0 || std::memcmp(chars_, keyword.chars_, keyword.length_) == 0);
    }
    // Same characters after trailing blanks are ignored on both sides, as bytes.
    bool same_as(TextView other) const {
        int32_t a = trimmed_length(), b = other.trimmed_length();
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): a is 0 for an empty view, the analyzer loses that.
        return a == b && (a == 0 || std::memcmp(chars_, other.chars_, a) == 0);
    }
    // 1-based position of the last occurrence of c among positions from..to, 0 if none.
    int32_t last_of(char c, int32_t from_pos, int32_t to_pos) const {
        if (to_pos > length_) to_pos = length_;
        for (int32_t i = to_pos; i >= from_pos && i >= 1; --i)
            if (chars_[i - 1] == c) return i;
        return 0;
    }

private:
    const char* chars_ = nullptr;
    int32_t length_ = 0;
};

// A fixed-length text of N characters, padded with blanks and never terminated.
// Assigning a longer value cuts it to the field.
template <int32_t N>
class FixedText {
public:
    static constexpr int32_t capacity = N;

    FixedText() { clear(); }
    FixedText(TextView value) { assign(value); }  // NOLINT: a field takes any text

    void clear() { chars_.fill(' '); }
    void assign(TextView value) {
        int32_t n = value.length() < N ? value.length() : N;
        if (n > 0) std::memmove(chars_.data(), value.data(), n);
        std::memset(chars_.data() + n, ' ', N - n);
    }
    // The parts one after the other, cut or padded to the field.
    void assign_joined(std::initializer_list<TextView> parts) {
        int32_t at = 0;
        for (TextView part : parts) {
            int32_t n = part.length();
            if (n > N - at) n = N - at;
            if (n > 0) std::memmove(chars_.data() + at, part.data(), n);
            at += n;
        }
        std::memset(chars_.data() + at, ' ', N - at);
    }
    FixedText& operator=(TextView value) {
        assign(value);
        return *this;
    }

    char* data() { return chars_.data(); }
    const char* data() const { return chars_.data(); }
    char& operator[](int32_t i) { return chars_[i]; }
    char operator[](int32_t i) const { return chars_[i]; }

    TextView view() const { return TextView(chars_.data(), N); }
    operator TextView() const { return view(); }  // NOLINT: a field reads as a text
    TextView trimmed() const { return view().trimmed(); }
    int32_t trimmed_length() const { return view().trimmed_length(); }
    bool is_blank() const { return view().is_blank(); }
    bool same_as(TextView other) const { return view().same_as(other); }

private:
    std::array<char, N> chars_;
};

// Writes a value into a text field of the host: blank-padded or cut to its length.
inline void write_host_text(char* field, int32_t field_length, TextView value) {
    if (field == nullptr || field_length <= 0) return;
    int32_t n = value.length() < field_length ? value.length() : field_length;
    if (n > 0) std::memmove(field, value.data(), n);
    std::memset(field + n, ' ', field_length - n);
}

// Copies the trimmed text into a terminated C string; false when it does not fit.
inline bool to_c_string(TextView text, char* out, int32_t capacity) {
    TextView trimmed = text.trimmed();
    if (trimmed.length() + 1 > capacity) return false;
    if (trimmed.length() > 0) std::memcpy(out, trimmed.data(), trimmed.length());
    out[trimmed.length()] = '\0';
    return true;
}

// Names hold 16 significant characters.
constexpr int32_t NAME_LENGTH = 16;
using Name = FixedText<NAME_LENGTH>;
// Paths and lines of text files are 256-character records.
constexpr int32_t RECORD_LENGTH = 256;
using Record = FixedText<RECORD_LENGTH>;

// Flags are 32-bit integers: true is all bits set, false 0, tested by the lowest bit.
constexpr int32_t FLAG_TRUE = -1;
constexpr int32_t FLAG_FALSE = 0;
constexpr bool is_set(int32_t flag) { return (flag & 1) != 0; }
constexpr int32_t as_flag(bool value) { return value ? FLAG_TRUE : FLAG_FALSE; }

}  // namespace nx
