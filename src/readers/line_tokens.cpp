// The tokens of one line of an engine output file. Portable code.
#include "readers/line_tokens.h"

#include <cstring>

#include "util/text_utils.h"

namespace nx {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

constexpr uint64_t EVERY_BYTE = 0x0101010101010101ull;
constexpr uint64_t LOW_SEVEN_BITS = 0x7f7f7f7f7f7f7f7full;

// The high bit of each byte of the word that equals c, exactly.
uint64_t bytes_equal(uint64_t word, char c) {
    uint64_t x = word ^ (EVERY_BYTE * static_cast<unsigned char>(c));
    return ~(((x & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | x | LOW_SEVEN_BITS);
}

}  // namespace

// Tokens are looked at eight characters at a time (the first in the lowest byte).
int32_t token_end(const char* chars, int32_t i, int32_t last) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= last; i += 8) {
        uint64_t word;
        std::memcpy(&word, chars + i, 8);
        uint64_t separators = bytes_equal(word, ' ') | bytes_equal(word, '\t');
        if (separators != 0) return i + __builtin_ctzll(separators) / 8;
    }
#endif
    while (i < last && !is_separator(chars[i])) ++i;
    return i;
}

bool holds_quote(TextView text) {
    const size_t length = static_cast<size_t>(text.length());
    return length > 0 &&
           (std::memchr(text.data(), '\'', length) != nullptr || std::memchr(text.data(), '"', length) != nullptr);
}

LineTokens::LineTokens(TextView line) : line_(line) {
    const int32_t last = line.trimmed_length();
    const char* chars = line.data();
    if (holds_quote(line.first(last))) {
        quoted_ = true;
        return;
    }
    int32_t i = 0;
    while (i < last) {
        while (i < last && is_separator(chars[i])) ++i;
        if (i >= last) break;
        int32_t start = i;
        i = token_end(chars, i, last);
        if (count_ == KEPT) {
            more_than_kept_ = true;
            break;
        }
        start_[count_] = start;
        length_[count_] = i - start;
        ++count_;
    }
}

void LineTokens::get(int32_t n, char* token, int32_t token_length) const {
    if (!split(n)) {
        GET_TOKEN(line_, n, token, token_length);
    } else if (n <= count_) {
        write_host_text(token, token_length, TextView(line_.data() + start_[n - 1], length_[n - 1]));
    } else {
        write_host_text(token, token_length, TextView());
    }
}

}  // namespace nx
