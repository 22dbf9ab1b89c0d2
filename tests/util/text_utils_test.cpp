// Tokens, quotes, name comparison, short paths and time stamps.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "util/messages.h"
#include "util/text_utils.h"

namespace nx {
namespace {

using test::trimmed;

TEST(GetToken, SplitsOnBlanksAndTabsAndKeepsQuotedText) {
    struct Case {
        const char* line;
        int n;
        const char* token;
    } cases[] = {
        {"source name=W1", 2, "name=W1"},
        {"source name=W1", 1, "source"},
        {"source\tname=W1", 2, "name=W1"},
        {"branch name='Well A' file=x.dat", 2, "name='Well A'"},  // a quote inside a token keeps it whole
        {"branch name='Well A' file=x.dat", 3, "file=x.dat"},
        {"'Well A' next", 1, "Well A"},  // a token that begins with a quote loses its quotes
        {"'Well A' next", 2, "next"},
        {"\"a b\"'c d'", 2, "c d"},  // text right after a closing quote starts a new token
        {"x 'never closed here", 2, "never closed here"},
        {"only two", 3, ""},
        {"   ", 1, ""},
        {"''", 1, ""},
        {"a '' b", 2, ""},  // an empty quoted token comes back blank
        {"a '' b", 3, "b"},
    };
    // Tokens are numbered from 1. An empty result can mean an empty quoted token or no such token;
    // the last case tells them apart, because '' must count as the second token for b to be the
    // third.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " #" + std::to_string(c.n));
        FixedText<40> token;
        // The view gets its length explicitly, while the token comes back padded with blanks to 40
        // characters, hence the trimming before the comparison.
        GET_TOKEN(TextView(c.line, int32_t(strlen(c.line))), c.n, token);
        EXPECT_EQ(trimmed(token), c.token);
    }
}

TEST(GetToken, CutsTheTokenToItsField) {
    FixedText<4> token;
    GET_TOKEN("abcdefgh next", 1, token);
    // Compared over the full field: the eight-letter token fills all four characters and "next"
    // does not leak in.
    EXPECT_EQ(std::string(token.data(), 4), "abcd");
}

TEST(StripQuotes, DropsTheLeadingQuoteAndCutsAtTheNext) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"W1'", "W1"},      {"'", ""},         {"'Well 1'", "Well 1"}, {"\"A\"B", "A"},
        {"plain", "plain"}, {"'open", "open"}, {"ab'cd'", "ab"},       {"''", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FixedText<12> text(TextView(c.text, int32_t(strlen(c.text))));
        // Works in place. A quote at the start is dropped, then the text ends at the next quote:
        // "A"B becomes A"B and then A. Without a leading quote only the cut applies, so W1' gives
        // W1.
        STRIP_QUOTES(text);
        EXPECT_EQ(trimmed(text), c.result);
    }
}

TEST(NamesEqual, IgnoresCaseButCountsBlanks) {
    EXPECT_TRUE(NAMES_EQUAL("Well1", "WELL1", 1));
    // The blank at the end makes the two names differ here, whereas same_name below disregards
    // trailing blanks.
    EXPECT_FALSE(NAMES_EQUAL("WELL1", "WELL1 ", 1));
    // With 0 as the last argument the case of the letters counts.
    EXPECT_FALSE(NAMES_EQUAL("Well1", "WELL1", 0));
    EXPECT_TRUE(NAMES_EQUAL("", "", 1));
    EXPECT_TRUE(same_name("Well1   ", "WELL1"));
    EXPECT_FALSE(same_name("Well1", "Well"));
}

TEST(ShortPath, GivesAUsablePathForAnExistingFileAndBlankOtherwise) {
    test::TempDir dir;
    std::string file = dir.file("model.tnt");
    // The file must exist before the call, since a path to a missing file comes back blank.
    test::write_file(file, "x\n");
    FixedText<300> out;
    SHORT_PATH(TextView(file.data(), int32_t(file.size())), out);
    ASSERT_FALSE(out.is_blank());
    // The short path may be spelled differently from the original, so the test checks that it
    // leads to an existing file instead of comparing texts.
    EXPECT_TRUE(test::exists(trimmed(out)));

    std::string missing = dir.file("missing.tnt");
    // Filled beforehand so that a blank result can only come from the call itself.
    out = TextView("junk");
    SHORT_PATH(TextView(missing.data(), int32_t(missing.size())), out);
    EXPECT_TRUE(out.is_blank());
}

TEST(ShortPath, InputAndOutputMayBeTheSameField) {
    test::TempDir dir;
    std::string file = dir.file("same.tnt");
    test::write_file(file, "");
    FixedText<300> field(TextView(file.data(), int32_t(file.size())));
    // The path has to be read before the output is written; blanking the field first would destroy
    // the input.
    SHORT_PATH(field, field);
    EXPECT_TRUE(test::exists(trimmed(field)));
}

TEST(TimeStamp, SendsTheLocalTimeAndDateWithTheGivenCode) {
    test::MessageRecorder recorder;
    // The argument becomes the first code of the message; the other two are 1 and 0. No clock is
    // fixed here, so only the shape of the text can be checked.
    TIME_STAMP(9);
    ASSERT_EQ(recorder.messages().size(), 1u);
    const test::Message& m = recorder.messages()[0];
    // 9 stands for any digit.
    const std::string shape = "Current time is : 99:99:99 on 99/99/9999";
    // Equal lengths are required first, because the loop indexes both texts with the same i.
    ASSERT_EQ(m.text.size(), shape.size()) << m.text;
    // The cast matters because isdigit is undefined for negative char values other than EOF.
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == '9' ? isdigit(static_cast<unsigned char>(m.text[i])) != 0 : m.text[i] == shape[i])
            << m.text;
    EXPECT_EQ(m.code1, 9);
    EXPECT_EQ(m.code2, 1);
    EXPECT_EQ(m.code3, 0);
}

TEST(ShowMessage, PassesAtMost256CharactersAndTheCodes) {
    test::MessageRecorder recorder;
    std::string long_text(300, 'x');
    // The text is cut from 300 to 256 characters, yet the codes arrive intact, the first being
    // -11.
    SHOW_MESSAGE(TextView(long_text.data(), 300), ELAPSED_TIME_CODES);
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text.size(), 256u);
    EXPECT_EQ(recorder.messages()[0].code1, -11);
}

}  // namespace
}  // namespace nx
