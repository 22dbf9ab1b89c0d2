// Fuzzes the token reader with lines. Beyond the sanitizers: the one-pass
// tokens of a line equal GET_TOKEN's in every field length the readers use,
// and GET_TOKEN gives the same tokens whatever blanks pad the line.
#include <cstring>
#include <string>

#include "readers/line_tokens.h"
#include "support/fuzz_support.h"
#include "util/text_utils.h"

namespace nx::fuzz {
namespace {

// Tokens past the count are blank; a few of them are asked for too.
constexpr int32_t TOKENS_ASKED = 40;

template <int32_t N>
void check_field(TextView line, const LineTokens& tokens, int32_t n) {
    FixedText<N> expected, got, scratch;
    GET_TOKEN(line, n, expected);
    tokens.get(n, got);
    FUZZ_CHECK(std::memcmp(got.data(), expected.data(), N) == 0, "token %d in a field of %d differs", int(n), int(N));
    TextView text = tokens.text(n, scratch);
    FUZZ_CHECK(text.length() == expected.trimmed_length() &&
                   (text.length() == 0 || std::memcmp(text.data(), expected.data(), size_t(text.length())) == 0),
               "token %d as a text of up to %d differs", int(n), int(N));
}

void check_padding(TextView line, int32_t n) {
    Record padded(line);  // a line as a record holds it: blank-padded to 256
    Name in_record, in_line;
    GET_TOKEN(padded, n, in_record);
    GET_TOKEN(line.first(RECORD_LENGTH).trimmed(), n, in_line);
    FUZZ_CHECK(std::memcmp(in_record.data(), in_line.data(), NAME_LENGTH) == 0, "token %d depends on the padding",
               int(n));
}

}  // namespace
}  // namespace nx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nx;
    using namespace nx::fuzz;
    // The input's own bytes, so that a read past the line's end is seen.
    const TextView line(reinterpret_cast<const char*>(data), int32_t(size));
    const LineTokens tokens(line);
    for (int32_t n = 0; n <= TOKENS_ASKED; ++n) {
        check_field<15>(line, tokens, n);
        check_field<16>(line, tokens, n);
        check_field<20>(line, tokens, n);
        check_field<30>(line, tokens, n);
        check_padding(line, n);
    }
    Record stripped(line);
    STRIP_QUOTES(stripped);
    Sandbox::get().check_after_input();
    return 0;
}
