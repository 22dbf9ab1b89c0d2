// Tokenising, quote stripping, name comparison and short paths.
// Portable code: name comparison and short paths go through the platform layer.
#pragma once

#include "util/text.h"

namespace nx {

// The n-th (1-based) token of line into token, cut or blank-padded to its
// length; blank when the line has fewer tokens. Blanks and tabs separate; single
// and double quotes group text, interchangeably. A token that begins with a
// quote comes back without its quotes.
void GET_TOKEN(TextView line, int32_t n, char* token, int32_t token_length);
template <int32_t N>
void GET_TOKEN(TextView line, int32_t n, FixedText<N>& token) {
    GET_TOKEN(line, n, token.data(), N);
}

// Drops a leading quote and cuts the text at the next quote of either kind.
void STRIP_QUOTES(char* text, int32_t text_length);
template <int32_t N>
void STRIP_QUOTES(FixedText<N>& text) {
    STRIP_QUOTES(text.data(), N);
}

// Compares a over its whole length with b over its whole length; options 1
// ignores case (the user's locale), any other value compares bytes. Blanks count
// as characters: callers compare fields of one length or trim both first.
bool NAMES_EQUAL(TextView a, TextView b, int32_t options);
// Two names equal after trailing blanks, ignoring case: the look-up rule of the lists.
inline bool same_name(TextView a, TextView b) { return NAMES_EQUAL(a.trimmed(), b.trimmed(), 1); }

// The short form of an existing file's path (its first 260 characters, trimmed),
// blank-padded into output; all blank when no short form can be had or it
// does not fit the output whole. Input and output may be the same field.
void SHORT_PATH(TextView input, char* output, int32_t output_length);
template <int32_t N>
void SHORT_PATH(TextView input, FixedText<N>& output) {
    SHORT_PATH(input, output.data(), N);
}

}  // namespace nx
