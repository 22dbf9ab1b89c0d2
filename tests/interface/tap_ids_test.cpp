// Tap ids: names and tap types to ids and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface/tap_ids.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "support/network_lists.h"
#include "support/test_support.h"

namespace nx {
namespace {

// Three branches, two wells, four nodes; one well name is also a branch name.
class TapIds : public ::testing::Test {
protected:
    // An id is the tap type times 1000 plus the 1-based position in that type's list. "Riser 3" is
    // the third branch, so it is 1003 for type 1 and 2003 for type 2. The blank third node still
    // takes a position, which puts "Junction-4" at 4004.
    void SetUp() override {
        test::replace_list(test::ListKind::branches, {"B1", "B2", "Riser 3"});
        test::replace_list(test::ListKind::wells, {"W1", "B2"});
        test::replace_list(test::ListKind::nodes, {"N1", "N2", "", "Junction-4"});
    }
    // The lists are shared by the whole process, so they are emptied before another test can see
    // them.
    void TearDown() override { clear_network_lists(); }

    // Looks a name up and checks, on every call, that id and status agree: status 1 goes with id 0
    // and status 0 with any other id.
    static int32_t id_of(const std::string& name, int32_t type, int32_t* status_out = nullptr) {
        // Neither output can properly be -5, so an output the call fails to write breaks the
        // status check below.
        int32_t id = -5, status = -5;
        NXTAPID(TextView(name.data(), int32_t(name.size())), type, id, status);
        if (status_out) *status_out = status;
        EXPECT_EQ(status, id == 0 ? 1 : 0) << name;
        return id;
    }
    // The field starts full of '#', so a position that is neither written nor blank-padded shows
    // up when the whole field is compared.
    static std::string name_of(int32_t id, int32_t field_length = 16) {
        std::string field(size_t(field_length), '#');
        NXTAPNAME(field.data(), field_length, id);
        return field;
    }
};

TEST_F(TapIds, IdsAndNamesRoundTripForEveryTapType) {
    struct Row {
        const char* name;
        int32_t type, id;
    } rows[] = {
        {"Riser 3", 1, 1003}, {"Riser 3", 2, 2003}, {"B1", 1, 1001}, {"B2", 2, 2002},
        {"W1", 3, 3001},      {"B2", 3, 3002},      {"N2", 4, 4002}, {"Junction-4", 4, 4004},
    };
    // "B2" stands in two lists, and the type decides which one is searched: type 2 gives 2002,
    // type 3 gives 3002.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " type " + std::to_string(row.type));
        EXPECT_EQ(id_of(row.name, row.type), row.id);
        EXPECT_EQ(name_of(row.id), test::padded(row.name, 16));
    }
}

TEST_F(TapIds, NamesMatchIgnoringCaseAndTrailingBlanks) {
    EXPECT_EQ(id_of("riser 3", 1), 1003);
    EXPECT_EQ(id_of("RISER 3     ", 2), 2003);
    // The text is far longer than a stored name, yet it matches because everything after "w1" is
    // blank.
    EXPECT_EQ(id_of(test::padded("w1", 300), 3), 3001);
    EXPECT_EQ(id_of("  W1", 3), 0);   // leading blanks count
    EXPECT_EQ(id_of("Riser", 1), 0);  // a prefix is not the name
    EXPECT_EQ(id_of("", 4), 4003);    // an empty name is the blank entry
    EXPECT_EQ(id_of("    ", 4), 4003);
}

TEST_F(TapIds, NameBeyondSixteenCharactersMatchesNothing) {
    test::replace_list(test::ListKind::wells, {"ABCDEFGHIJKLMNOPQ"});  // stored cut to 16
    EXPECT_EQ(id_of("ABCDEFGHIJKLMNOP", 3), 3001);
    // The text asked for is not cut as the stored name was, so its seventeenth character makes it
    // differ.
    EXPECT_EQ(id_of("ABCDEFGHIJKLMNOPQ", 3), 0);
}

TEST_F(TapIds, LastEntryOfARepeatedNameGivesTheId) {
    // Entries 1 and 3 both match "W" when case is ignored, and the later one gives 3003.
    test::replace_list(test::ListKind::wells, {"W", "X", "w"});
    EXPECT_EQ(id_of("W", 3), 3003);
}

TEST_F(TapIds, UnknownTypeGivesIdZeroAndStatusOne) {
    for (int32_t type : {0, 5, -1, 1000}) {
        SCOPED_TRACE(type);
        int32_t status = 0;
        EXPECT_EQ(id_of("B1", type, &status), 0);
        EXPECT_EQ(status, 1);
    }
}

TEST_F(TapIds, IdsOutsideTheRangesOrListsAreNotFound) {
    // With three branches, two wells and four nodes, 1004, 2004, 3003 and 4005 each lie one past
    // the end of a list, while 1000, 2000, 3000 and 4000 would mean position 0.
    for (int32_t id : {0, 1000, 1004, 1999, 2000, 2004, 3000, 3003, 4000, 4005, 4999, 5000, 5001, -1001, -3001,
                       INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(name_of(id), test::padded("Not found", 16));
    }
    // The fixture runs this again after the test, so clearing must also work on lists that are
    // already empty.
    TearDown();  // no branches at all
    EXPECT_EQ(name_of(1001), test::padded("Not found", 16));
}

TEST_F(TapIds, NameIsCutOrPaddedToTheHostField) {
    // The "Not found" text follows the same cutting rule as a real name.
    EXPECT_EQ(name_of(0, 5), "Not f");
    EXPECT_EQ(name_of(1003, 3), "Ris");
    EXPECT_EQ(name_of(1003, 20), test::padded("Riser 3", 20));
    EXPECT_EQ(name_of(4004, 1000), test::padded("Junction-4", 1000));
    std::string untouched = "##";
    // A length of zero or less must write nothing, since there is no field to pad.
    NXTAPNAME(untouched.data(), 0, 1001);
    NXTAPNAME(untouched.data(), -3, 1001);
    EXPECT_EQ(untouched, "##");
}

TEST_F(TapIds, DecoderGivesTypeAndPositionByRangeAlone) {
    struct Row {
        int32_t id;
        TapType type;
        int32_t index;
        bool listed;
    } rows[] = {
        {1001, TapType::branch_inlet, 1, true},  {1003, TapType::branch_inlet, 3, true},
        {1004, TapType::branch_inlet, 4, false}, {1999, TapType::branch_inlet, 999, false},
        {2003, TapType::branch_outlet, 3, true}, {3002, TapType::well, 2, true},
        {3003, TapType::well, 3, false},         {4004, TapType::node, 4, true},
        {1000, TapType::none, 0, false},         {2000, TapType::none, 0, false},
        {5000, TapType::none, 0, false},         {5001, TapType::none, 0, false},
        {999, TapType::none, 0, false},          {-2001, TapType::none, 0, false},
    };
    // Decoding looks at the number alone: 1004 becomes branch inlet 4 although only three branches
    // exist. Only tap_is_listed compares the position with the list, so both steps are needed
    // before an index is used.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        Tap tap = decode_tap_id(row.id);
        EXPECT_EQ(tap.type, row.type);
        EXPECT_EQ(tap.index, row.index);
        EXPECT_EQ(tap_is_listed(tap), row.listed);
    }
}

// The exports take the host's texts at any length.
TEST_F(TapIds, ExportsTakeHostTextsOfAnyLength) {
    // The type is 1 throughout, so the later look-up of "B2" finds the second branch, 1002, and
    // not the well of that name.
    int32_t type = 1, network = 1001, id = -1, status = -1;
    ::NXTAPID(nullptr, 0, &type, &network, &id, &status);
    // A null text of length 0 is looked up as an empty name, and no branch is blank.
    EXPECT_EQ(id, 0);
    EXPECT_EQ(status, 1);
    ::NXTAPID("B1", 1, &type, &network, &id, &status);  // "B"
    EXPECT_EQ(status, 1);
    std::string long_name = test::padded("B2", 1000);
    ::NXTAPID(long_name.data(), int32_t(long_name.size()), &type, &network, &id, &status);
    EXPECT_EQ(id, 1002);
    EXPECT_EQ(status, 0);
    ::NXTAPID("B1", -7, &type, &network, &id, &status);  // a negative length is an empty text
    EXPECT_EQ(status, 1);

    int32_t tap = 1002, unwritten = 77;
    // The buffer has room for one character, so the name "B2" must be cut to "B".
    std::string one(1, '#');
    ::NXTAPNAME(one.data(), 1, &type, &network, &tap, &unwritten);
    EXPECT_EQ(one, "B");
    // The last argument keeps its 77, because a successful name look-up does not write it.
    EXPECT_EQ(unwritten, 77);
}

}  // namespace
}  // namespace nx
