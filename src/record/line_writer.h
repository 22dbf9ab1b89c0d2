// One line of a recording's calls file: JSON built in a fixed buffer, so that
// nothing is allocated while a call is recorded. Portable code.
#pragma once

#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "record/recording_format.h"

namespace nx::record::detail {

class Line {
public:
    void clear() {
        length_ = 0;
        overflow_ = false;
    }
    bool good() const { return !overflow_; }
    const char* data() const { return buffer_; }
    int32_t length() const { return length_; }

    void raw(const char* text, int32_t count) {
        if (overflow_ || count > CAPACITY - length_) {
            overflow_ = true;
            return;
        }
        std::memcpy(buffer_ + length_, text, count);
        length_ += count;
    }
    void raw(const char* text) { raw(text, int32_t(std::strlen(text))); }
    void key(const char* name) {
        if (length_ > 0 && buffer_[length_ - 1] != '{' && buffer_[length_ - 1] != '[') raw(",");
        raw("\"");
        raw(name);
        raw("\":");
    }
    void comma_in_array() {
        if (length_ > 0 && buffer_[length_ - 1] != '[') raw(",");
    }
    // Bytes as a JSON string: quote and backslash escaped, every byte outside
    // printable ASCII as \u00XX standing for that byte.
    void string(const char* text, int32_t count) {
        raw("\"");
        for (int32_t i = 0; i < count; ++i) {
            char written[recording::ESCAPE_CAPACITY];
            raw(written, recording::escaped(static_cast<unsigned char>(text[i]), written));
        }
        raw("\"");
    }
    void string(const char* text) { string(text, int32_t(std::strlen(text))); }
    void string_or_null(const char* text) {
        if (text == nullptr)
            raw("null");
        else
            string(text);
    }
    void integer(int64_t value) {
        char text[24];
        int n = std::snprintf(text, sizeof text, "%" PRId64, value);
        raw(text, n);
    }
    void boolean(bool value) { raw(value ? "true" : "false"); }
    // The shortest decimal that reads back to the same bits; a value that is
    // not finite as a string of its hexadecimal bits.
    void number(double value) { floating<uint64_t>(value); }
    void number(float value) { floating<uint32_t>(value); }
    void end_line() { raw("\n"); }

private:
    template <typename Bits, typename Float>
    void floating(Float value) {
        static_assert(sizeof(Bits) == sizeof(Float), "the bits of the number, all of them");
        char text[40];
        if (value - value != Float(0)) {
            Bits bits;
            std::memcpy(&bits, &value, sizeof bits);
            int n = std::snprintf(text, sizeof text, "\"0x%0*" PRIX64 "\"", int(2 * sizeof bits), uint64_t(bits));
            raw(text, n);
            return;
        }
        std::to_chars_result done = std::to_chars(text, text + sizeof text, value);
        raw(text, int32_t(done.ptr - text));
    }

    static constexpr int32_t CAPACITY = 192 * 1024;
    char buffer_[CAPACITY];
    int32_t length_ = 0;
    bool overflow_ = false;
};

}  // namespace nx::record::detail
