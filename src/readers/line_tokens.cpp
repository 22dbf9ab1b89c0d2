// The tokens of one line of an engine output file. Portable code.
#include "readers/line_tokens.h"

#include <cstring>

#include "util/text_utils.h"

namespace nx {

namespace {
bool is_separator(char c) { return c == ' ' || c == '\t'; }
}  // namespace

LineTokens::LineTokens(TextView line) : line_(line) {
    int32_t last = line.trimmed_length();
    const char* chars = line.data();
    if (last > 0 && (std::memchr(chars, '\'', static_cast<size_t>(last)) != nullptr ||
                     std::memchr(chars, '"', static_cast<size_t>(last)) != nullptr)) {
        quoted_ = true;
        return;
    }
    int32_t i = 0;
    while (i < last) {
        while (i < last && is_separator(chars[i])) ++i;
        if (i >= last) break;
        int32_t start = i;
        while (i < last && !is_separator(chars[i])) ++i;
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
    if (quoted_ || (more_than_kept_ && n > KEPT)) {
        GET_TOKEN(line_, n, token, token_length);
    } else if (n >= 1 && n <= count_) {
        write_host_text(token, token_length, TextView(line_.data() + start_[n - 1], length_[n - 1]));
    } else {
        write_host_text(token, token_length, TextView());
    }
}

}  // namespace nx
