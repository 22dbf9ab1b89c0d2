// The tokens of one line of an engine output file, found in one pass.
// Portable code.
#pragma once

#include "util/text.h"

namespace nx {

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

private:
    static constexpr int32_t KEPT = 32;
    TextView line_;
    bool quoted_ = false;
    bool more_than_kept_ = false;
    int32_t count_ = 0;
    int32_t start_[KEPT];
    int32_t length_[KEPT];
};

}  // namespace nx
