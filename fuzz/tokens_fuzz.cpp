// Fuzzes the token reader with lines. Beyond the sanitizers: the one-pass
// tokens of a line equal GET_TOKEN's in every field length the readers use,
// and GET_TOKEN gives a record's tokens whatever blanks pad it.
#include <cstring>
#include <string>

#include "readers/line_tokens.h"
#include "support/fuzz_support.h"
#include "util/text_utils.h"

namespace nx::fuzz {
namespace {

// Tokens up to 40 are asked for; past the count of runs of characters that are
// no separator (which no count of tokens exceeds) they are blank, and only one
// of them is asked for.
int32_t tokens_to_ask(TextView line) {
    int32_t runs = 0;
    for (int32_t i = 0; i < line.length(); ++i)
        if (line[i] != ' ' && line[i] != '\t' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) ++runs;
    return runs + 1 < 40 ? runs + 1 : 40;
}

// GET_TOKEN cuts or pads the same token to any field, so one of 256 gives every shorter one.
template <int32_t N>
void check_field(const LineTokens& tokens, const Record& expected, int32_t n) {
    FixedText<N> got, scratch;
    tokens.get(n, got);
    FUZZ_CHECK(std::memcmp(got.data(), expected.data(), N) == 0, "token %d in a field of %d differs", int(n), int(N));
    TextView text = tokens.text(n, scratch);
    const int32_t length = expected.view().first(N).trimmed_length();
    const bool same =
        text.length() == length && (length == 0 || std::memcmp(text.data(), expected.data(), size_t(length)) == 0);
    FUZZ_CHECK(same, "token %d as a text of up to %d differs", int(n), int(N));
}

}  // namespace
}  // namespace nx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nx;
    using namespace nx::fuzz;
    // The readers tokenize lines cut to 256 characters; longer inputs only cost time.
    if (size > 2 * size_t(RECORD_LENGTH)) return -1;
    // The input's own bytes, so that a read past the line's end is seen.
    const TextView line(reinterpret_cast<const char*>(data), int32_t(size));
    const LineTokens tokens(line);
    const Record padded(line);  // the line as a record holds it: cut or blank-padded to 256
    const TextView cut = line.first(RECORD_LENGTH).trimmed();
    const bool quoted = holds_quote(line);
    for (int32_t n = 0, last = tokens_to_ask(line); n <= last; ++n) {
        Record expected, in_record, in_cut;
        GET_TOKEN(line, n, expected);
        // A line with a quote is handed to GET_TOKEN itself: one field shows that.
        check_field<16>(tokens, expected, n);
        if (!quoted) {
            check_field<15>(tokens, expected, n);
            check_field<20>(tokens, expected, n);
            check_field<30>(tokens, expected, n);
        }
        GET_TOKEN(padded, n, in_record);
        GET_TOKEN(cut, n, in_cut);
        FUZZ_CHECK(std::memcmp(in_record.data(), in_cut.data(), RECORD_LENGTH) == 0, "token %d depends on the padding",
                   int(n));
    }
    Record stripped(line);
    STRIP_QUOTES(stripped);
    Sandbox::get().check_after_input();
    return 0;
}
