// The tokens of one line of an engine output file, found in one pass.
// Portable code.
#pragma once

#include "util/text.h"

namespace nx {

// The end (0-based, exclusive) of the token that starts at position from: the
// next blank or tab, or last.
int32_t token_end(const char* chars, int32_t from, int32_t last);

// True when the text holds a quote of either kind, which GET_TOKEN treats apart.
bool holds_quote(TextView text);

// Gives the same tokens as GET_TOKEN. A line without quotes is split once at
// blanks and tabs, which is all GET_TOKEN does to such a line; a line holding a
// quote, and tokens past the first 32, are left to GET_TOKEN itself. The line's
// characters must outlive the object.
class LineTokens {
public:
    explicit LineTokens(TextView line);

    // The n-th (1-based) token, cut or blank-padded to the field; blank when the
    // line has fewer tokens.
    void get(int32_t n, char* token, int32_t token_length) const;
    template <int32_t N>
    void get(int32_t n, FixedText<N>& token) const {
        get(n, token.data(), N);
    }
    // The n-th token as a field of N characters would hold it, without its
    // padding; scratch holds the characters when the view cannot point into the line.
    template <int32_t N>
    TextView text(int32_t n, FixedText<N>& scratch) const {
        if (split(n)) return n <= count_ ? TextView(line_.data() + start_[n - 1], length_[n - 1]).first(N) : TextView();
        get(n, scratch);
        return scratch.trimmed();
    }

private:
    static constexpr int32_t KEPT = 32;
    // True when the n-th token is one of the spans found.
    bool split(int32_t n) const { return !quoted_ && n >= 1 && (n <= KEPT || !more_than_kept_); }

    TextView line_;
    bool quoted_ = false;
    bool more_than_kept_ = false;
    int32_t count_ = 0;
    int32_t start_[KEPT];
    int32_t length_[KEPT];
};

}  // namespace nx
