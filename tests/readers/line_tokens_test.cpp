// Tokens of the engine's output lines, found in one pass.
#include <gtest/gtest.h>

#include <string>

#include "readers/line_tokens.h"
#include "util/text_utils.h"

namespace nx {
namespace {

// Every token of every line comes out as GET_TOKEN gives it, quoted lines and
// lines of more tokens than are kept included.
TEST(LineTokens, GiveTheTokensGetTokenGives) {
    std::string many;
    for (int i = 1; i <= 40; ++i) many += " v" + std::to_string(i);
    const std::string lines[] = {
        "",
        "      ",
        "PNSA BI W1 SOURCE 20000.0 G 2.5 800.0 10.0",
        "  leading\tand\t\ttabs   trailing   ",
        "a 'quoted text' b",
        "name='Well A' next",
        "'open quote never closed",
        "x\"y z\" w",
        "PNSA BCOMPPOW 'B 1' 12.5",
        many,
        std::string(300, 'x') + " after",
    };
    for (const std::string& text : lines) {
        SCOPED_TRACE(text);
        Record line(TextView(text.data(), int32_t(text.size())));
        LineTokens tokens(line);
        for (int32_t n = 0; n <= 45; ++n) {
            SCOPED_TRACE(n);
            FixedText<20> expected, got;
            GET_TOKEN(line, n, expected);
            got.assign("garbage");
            tokens.get(n, got);
            EXPECT_EQ(std::string(got.data(), 20), std::string(expected.data(), 20));
        }
    }
}

}  // namespace
}  // namespace nx
