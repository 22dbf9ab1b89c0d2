// Fixed-length texts and views over host texts.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "util/text.h"

namespace nx {
namespace {

using test::trimmed;

TEST(FixedText, CutsLongValuesAndPadsShortOnesWithBlanks) {
    FixedText<5> field("ABCDEFG");
    // The field is read by its length, so blanks and cuts are compared exactly and no terminator
    // is needed.
    EXPECT_EQ(std::string(field.data(), 5), "ABCDE");
    field = TextView("xy");
    EXPECT_EQ(std::string(field.data(), 5), "xy   ");
    EXPECT_EQ(field.trimmed_length(), 2);
    field.clear();
    EXPECT_TRUE(field.is_blank());
}

TEST(FixedText, JoinsPartsAndCutsAtTheField) {
    FixedText<8> field;
    // "C:" and "\net" take six of the eight characters, which leaves room for just "\m" of the
    // last part.
    field.assign_joined({"C:", "\\net", "\\model"});
    EXPECT_EQ(std::string(field.data(), 8), "C:\\net\\m");
    // The empty view adds nothing between its neighbours, and blanks must replace the rest of the
    // eight characters left from before.
    field.assign_joined({"a", TextView(), "b"});
    EXPECT_EQ(std::string(field.data(), 8), "ab      ");
}

TEST(FixedText, AssignsFromItselfWithoutCorruption) {
    FixedText<10> field("abc def");
    // The source view lies inside the field being assigned. Blanking the field first, or
    // overwriting characters not yet read, would lose "def".
    field = field.view().from(4);
    EXPECT_EQ(trimmed(field), "def");
}

TEST(TextView, EmptyForZeroOrNegativeLengthAndNullAddress) {
    const char* chars = "abc";
    EXPECT_EQ(TextView(chars, 0).length(), 0);
    EXPECT_EQ(TextView(chars, -5).length(), 0);
    // A null address yields length 0 even when a length of 5 is given, so there is nothing to read
    // through it.
    EXPECT_EQ(TextView(nullptr, 5).length(), 0);
    EXPECT_TRUE(TextView(chars, -1).is_blank());
}

TEST(TextView, TrimsStartsWithAndComparesIgnoringTrailingBlanks) {
    TextView text("Source   ");
    EXPECT_EQ(text.trimmed_length(), 6);
    EXPECT_TRUE(text.starts_with("Sour"));
    EXPECT_FALSE(text.starts_with("sour"));
    // A prefix longer than the text is no match.
    EXPECT_FALSE(TextView("So").starts_with("Sour"));
    EXPECT_TRUE(text.same_as("Source"));
    EXPECT_FALSE(text.same_as("Sources"));
    // Positions count from 1 and the result is 0 when nothing is found. Here the backslashes stand
    // at 2 and 4; in the next case the only one is at 1, before the range 2 to 4.
    EXPECT_EQ(TextView("a\\b\\c").last_of('\\', 2, 5), 4);
    EXPECT_EQ(TextView("\\abc").last_of('\\', 2, 4), 0);
}

TEST(HostText, WrittenBlankPaddedOrCutToTheHostLength) {
    char field[6];
    write_host_text(field, 6, "Not found");
    EXPECT_EQ(std::string(field, 6), "Not fo");
    write_host_text(field, 6, "ab");
    EXPECT_EQ(std::string(field, 6), "ab    ");
    write_host_text(field, 0, "zz");  // a zero-length field receives nothing
    EXPECT_EQ(std::string(field, 6), "ab    ");
}

TEST(Flags, TrueIsAllBitsAndTestedByTheLowestBit) {
    EXPECT_EQ(FLAG_TRUE, -1);
    // Being nonzero is not enough: 2 has its lowest bit clear and counts as not set.
    EXPECT_TRUE(is_set(1));
    EXPECT_TRUE(is_set(-1));
    EXPECT_FALSE(is_set(2));
    EXPECT_FALSE(is_set(0));
}

}  // namespace
}  // namespace nx
