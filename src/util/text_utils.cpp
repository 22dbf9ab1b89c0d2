// Tokenising, quote stripping, name comparison and short paths.
// Portable code: name comparison and short paths go through the platform layer.
#include "util/text_utils.h"

#include <cstring>

#include "platform/platform.h"

namespace nx {

static bool is_quote(char c) { return c == '\'' || c == '"'; }
static bool is_separator(char c) { return c == ' ' || c == '\t'; }

void GET_TOKEN(TextView line, int32_t n, char* token, int32_t token_length) {
    write_host_text(token, token_length, TextView());
    int32_t last = line.trimmed_length();
    if (last == 0) return;

    // Positions are 0-based here; position `last` counts as a blank.
    int32_t count = 0, start = -1, end = -1;
    bool in_quote = false, in_token = false, taken = false;
    for (int32_t i = 0; i <= last && !taken; ++i) {
        char c = i < last ? line[i] : ' ';
        if (is_quote(c)) {
            if (!in_quote) {
                in_quote = true;
                if (!in_token) {
                    start = i;
                    ++count;
                    in_token = true;
                }
            } else {
                in_quote = false;
                end = i;
                in_token = false;
            }
        } else if (!is_separator(c) && !in_quote && !in_token) {
            start = i;
            ++count;
            in_token = true;
        }
        if (is_separator(c) && !in_quote) {
            end = i - 1;
            in_token = false;
        }
        if (!in_token && start >= 0 && end >= start && count == n) {
            write_host_text(token, token_length, TextView(line.data() + start, end - start + 1));
            taken = true;
        }
    }
    // A quote that never closes runs the token to the end of the line.
    if (!taken && in_token && count == n) {
        write_host_text(token, token_length, TextView(line.data() + start, last - start));
        taken = true;
    }
    if (!taken || !is_quote(line[start])) return;

    // A quoted token: the text after the opening quote up to the next quote.
    TextView rest = line.from(start).first(last - start);
    int32_t rest_length = rest.trimmed_length();
    if (rest_length <= 1) {
        write_host_text(token, token_length, TextView());
        return;
    }
    for (int32_t j = 1; j < rest_length; ++j) {
        if (is_quote(rest[j])) {
            write_host_text(token, token_length, TextView(rest.data() + 1, j - 1));
            return;
        }
    }
    write_host_text(token, token_length, TextView(rest.data() + 1, rest_length - 1));
}

void STRIP_QUOTES(char* text, int32_t text_length) {
    int32_t length = TextView(text, text_length).trimmed_length();
    if (length >= 1 && is_quote(text[0])) {
        if (length == 1) {
            text[0] = ' ';
            return;
        }
        std::memmove(text, text + 1, static_cast<size_t>(text_length - 1));
        text[text_length - 1] = ' ';
        --length;
    }
    for (int32_t j = 0; j < length; ++j) {
        if (is_quote(text[j])) {
            std::memset(text + j, ' ', static_cast<size_t>(text_length - j));
            return;
        }
    }
}

bool NAMES_EQUAL(TextView a, TextView b, int32_t options) {
    if (options == 1) return platform::equal_ignoring_case(a.data(), a.length(), b.data(), b.length());
    return a.length() == b.length() &&
           (a.length() == 0 || std::memcmp(a.data(), b.data(), static_cast<size_t>(a.length())) == 0);
}

void SHORT_PATH(TextView input, char* output, int32_t output_length) {
    char path[261];
    char shortened[1024];
    bool found = to_c_string(input.first(260), path, sizeof path) && path[0] != '\0' &&
                 platform::short_path(path, shortened, sizeof shortened);
    TextView short_form = found ? TextView(shortened, static_cast<int32_t>(std::strlen(shortened))) : TextView();
    // A short form cut to the field would name another file: none then.
    write_host_text(output, output_length, short_form.length() <= output_length ? short_form : TextView());
}

}  // namespace nx
