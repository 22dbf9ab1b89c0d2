// The engine's network solution file read into the solution tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "network_fixture.h"
#include "platform/platform.h"
#include "support/faulty_files.h"
#include "support/test_support.h"
#include "support/virtual_clock.h"
#include "util/file_units.h"

namespace nx {
namespace {

// Stands for the launcher's verdict that the engine never started.
std::atomic<bool> engine_gone{false};

using test::add_branch;
using test::add_node;
using test::add_well;

// The tolerance is relative plus a small absolute part: 5336000.3 may be off by about 53, which
// covers single-precision rounding, while an expected 0 still allows 1e-6.
void expect_close(float actual, double expected) { EXPECT_NEAR(actual, expected, 1e-5 * std::fabs(expected) + 1e-6); }

// The unit the next taker gets: unchanged when a reader gave its unit back.
int32_t next_free_unit() {
    int32_t unit = 0, status = 0;
    FILE_UNITS_open(unit, status);
    // The probe gives its unit back at once, so two calls around a read return the same number
    // unless the read kept a unit.
    FILE_UNITS_close(unit);
    return unit;
}

// Each test starts with empty network tables and a launcher that has not given up. A test fills
// the lists, then calls read() with the file's text, or read_existing() when the file is absent or
// was written earlier. Failing opens are set up with fail_opens() just before the read.
class SolutionReader : public ::testing::Test {
protected:
    void SetUp() override {
        test::clear_network();
        engine_gone = false;
    }
    void TearDown() override {
        files.reset();
        test::clear_network();
    }

    // The first count opens fail; at open number launch_failed_at the launcher gives up.
    void fail_opens(int count, int launch_failed_at = 0) {
        // The old object has to go first: the assignment below builds the new FaultyFiles before
        // it destroys the one it replaces, so two would otherwise exist at the same time.
        files.reset();
        files = std::make_unique<test::FaultyFiles>();
        files->fail({test::FileCall::open, "", 1, count});
        // The verdict flips in the middle of a read, during the chosen open. The count from
        // opens() includes the open in progress, so the default 0 matches none and the launcher
        // never gives up.
        files->before_each([this, launch_failed_at](const test::FileCallSeen& call) {
            if (call.call == test::FileCall::open && opens() == launch_failed_at) engine_gone = true;
        });
    }
    // Valid only after fail_opens(), since files is null until then.
    int opens() const { return files->calls(test::FileCall::open); }

    // Writes the file and reads it for network 1; returns the error result.
    int32_t read(const std::string& content, int32_t network = 1) {
        test::write_file(path(), content);
        return read_existing(network);
    }
    // Reads whatever stands at path() without writing it. Tests with failing opens write the file
    // first and come here, so that the faults meet only the reader's own opens.
    int32_t read_existing(int32_t network = 1) {
        Record file = test::view_of(path());
        // 77 is neither of the results the tests expect, 0 and 1, so a read that left the error
        // unset would show.
        int32_t error = 77;
        // The verdict is passed as a function, not as a value, so the reader can ask again between
        // attempts and see a change made while it waits.
        READPNS(file, network, error, [] { return engine_gone.load(); });
        return error;
    }
    std::string path() const { return dir.file("NET.PNS"); }

    test::TempDir dir;
    test::MessageRecorder messages;
    std::unique_ptr<test::FaultyFiles> files;
};

// Each record kind once. The spacing is part of the format: blanks and tabs
// separate the tokens; "OTHER" lines are not the engine's solution records.
const char* const EVERY_RECORD = R"(ENGINE SOLUTION  NETWORK 1
PNSA  BI       W1   SOURCE   20000.0  G  2.5     800.0  10.0
PNSA  BI       W9   SOURCE   20000.0  L  1000.0  500.0  25.0
PNSA  BI       J1   NODE     20000.0  O  300.0   2.0    40.0
PNSA  BI       B1   BRIN     1500.0   W  100.0   3.0    50.0
PNSA	BI	B1	BROUT	1400.0	G	2.0	4.0	0.0
PNSA  BHANDLE  B1   17       0.0
PNSA  BCOMPPOW B1   123.5
PNSA  BMAXPRES B1   99.0
PNSA  BCHOKEDP B1   98.0
PNSA  BMAS+TMP B1   BRIN     12.5     150.0
PNSA  BMAS+TMP B1   BROUT    12.0     140.0
PNSA  FI1      B1   BRIN     x        0.08  50.0  3.0  0.5  1.5  2.5
PNSA  BLAYERR  W1
PNSA  BLAYERF  W1
OTHER BI       B2   BRIN     1.0      G  1.0     1.0    1.0
PNSAX UNKNOWN  B2
)";

// Positions in the well, branch and node lists, counted from 1. W1 stands in two lists, so its
// well number and its node number are separate values.
struct Network {
    int32_t w1, b1, b2, node_w1, node_w9, node_j1;
};

// W9 is listed as a node but not as a well, which lets one SOURCE record show both the report and
// the stored node values. The plot cases hold branch, kind and value; they start at -1 so that a
// case the read leaves alone can be told from one set to 0.
Network small_network() {
    Network n{};
    n.w1 = add_well("W1");
    n.b1 = add_branch("B1");
    n.b2 = add_branch("B2");
    n.node_w1 = add_node("W1");
    n.node_w9 = add_node("W9");
    n.node_j1 = add_node("J1");
    set_plot_case(1, {n.b1, 27, -1.0f});
    set_plot_case(2, {n.b2, 27, -1.0f});
    set_plot_case(3, {n.b1, 28, -1.0f});
    set_plot_case(4, {n.b1, 29, -1.0f});
    set_plot_case(5, {n.b1, 30, -1.0f});
    return n;
}

TEST_F(SolutionReader, StoresEveryRecordKind) {
    Network n = small_network();
    // In the second pass a carriage return follows the last token of each line. It must not become
    // part of that token: a well name read with it would match no entry and add a report to the
    // two expected below.
    for (const char* line_end : {"\n", "\r\n"}) {
        SCOPED_TRACE(std::string(line_end) == "\n" ? "LF" : "CR LF");
        std::string content = EVERY_RECORD;
        if (std::string(line_end) != "\n") {
            std::string crlf;
            for (char c : content) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            content = crlf;
        }
        // The recorder keeps messages across reads, so without this the second pass would count
        // those of the first as well.
        messages.clear();
        ASSERT_EQ(read(content), 0);

        struct Value {
            const char* what;
            float actual;
            double expected;
        };
        const BranchEndSolution& in = branch_solution(n.b1).end(BRANCH_INLET);
        const BranchEndSolution& out = branch_solution(n.b1).end(BRANCH_OUTLET);
        // The rates follow from q, r and w of the BI lines. W1, type G: 2.5 x 800 = 2000 liquid,
        // 10 percent of it water, so 200 water and 1800 oil. J1, type O: 300 oil is 60 percent of
        // the liquid, so 500 liquid, 200 water and 2 x 500 = 1000 gas. B1 inlet, type W: 100 water
        // is half of 200 liquid, so 100 oil and 3 x 200 = 600 gas.
        const Value values[] = {
            // A known well's missing pressure is none; an unknown well's and a node's stay.
            {"W1 pressure", node_solution(n.node_w1).pressure, 0.0},
            {"W9 pressure", node_solution(n.node_w9).pressure, 20000.0},
            {"J1 pressure", node_solution(n.node_j1).pressure, 20000.0},
            // G: q is millions of cubic feet, r the liquid per gas, w the water percentage.
            {"W1 oil", node_solution(n.node_w1).oil_rate, 1800.0},
            {"W1 water", node_solution(n.node_w1).water_rate, 200.0},
            {"W1 gas", node_solution(n.node_w1).gas_rate, 2.5e6},
            // L: q is liquid, r gas per liquid.
            {"W9 oil", node_solution(n.node_w9).oil_rate, 750.0},
            {"W9 water", node_solution(n.node_w9).water_rate, 250.0},
            {"W9 gas", node_solution(n.node_w9).gas_rate, 500000.0},
            // O: q is oil.
            {"J1 oil", node_solution(n.node_j1).oil_rate, 300.0},
            {"J1 water", node_solution(n.node_j1).water_rate, 200.0},
            {"J1 gas", node_solution(n.node_j1).gas_rate, 1000.0},
            // W: q is water.
            {"B1 inlet oil", in.oil_rate, 100.0},
            {"B1 inlet water", in.water_rate, 100.0},
            {"B1 inlet gas", in.gas_rate, 600.0},
            {"B1 outlet oil", out.oil_rate, 8.0},
            {"B1 outlet water", out.water_rate, 0.0},
            {"B1 outlet gas", out.gas_rate, 2e6},
            {"B1 inlet mass", in.mass_rate, 12.5},
            {"B1 inlet temperature", in.temperature, 150.0},
            {"B1 outlet mass", out.mass_rate, 12.0},
            {"B1 outlet temperature", out.temperature, 140.0},
            // Densities in lb/ft3 (tokens 6, 8, 7) to kg/m3: 1 lb/ft3 is 16.018463 kg/m3.
            {"property 1", in.property(1), 1.28147704},  // 0.08 x 16.018463
            {"property 2", in.property(2), 48.055389},   // 3 x 16.018463
            {"property 3", in.property(3), 800.92315},   // 50 x 16.018463
            {"property 4", in.property(4), 0.5},
            {"property 5", in.property(5), 1.5},
            {"property 6", in.property(6), 2.5},
            // Gravity 0.08 / 0.076362 = 1.0476414; (1.0476414 x 1571.5 + 144) x 0.08 x 37254.9 = 5336000.3.
            {"property 7", in.property(7), 5336000.3},
            {"outlet property 1", out.property(1), 0.0},
            // Each kind of plot value reaches the cases of its kind for its branch only.
            {"case 1 power", plot_case(1).value, 123.5},
            {"case 2 other branch", plot_case(2).value, -1.0},
            {"case 3 maximum pressure", plot_case(3).value, 99.0},
            {"case 4 choke drop", plot_case(4).value, 98.0},
            {"case 5 other kind", plot_case(5).value, -1.0},
            {"B2 untouched", branch_solution(n.b2).end(BRANCH_INLET).oil_rate, 0.0},
        };
        for (const Value& v : values) {
            SCOPED_TRACE(v.what);
            expect_close(v.actual, v.expected);
        }
        EXPECT_EQ(branch_solution(n.b1).composition_handle, 17);
        EXPECT_EQ(branch_solution(n.b2).composition_handle, 0);

        // The report on W9 and the time message that goes with it. The lines starting with OTHER
        // and PNSAX add none, because the first token must be PNSA itself.
        ASSERT_EQ(messages.messages().size(), 2u);
        EXPECT_EQ(messages.messages()[0].text, "Name of well W9 specified in PNS file not found in well list");
        EXPECT_EQ(messages.messages()[0].code1, 9);
        EXPECT_EQ(messages.messages()[0].code2, 1);
        EXPECT_EQ(messages.messages()[0].code3, 1);
        EXPECT_EQ(messages.count_starting_with("Current time is : "), 1);
    }
}

// The fourth token of a BI line picks the list to search: NODE the nodes, BRIN and BROUT the
// branches, SOURCE and SINK the wells. Only a miss among the nodes passes without a report. None
// of these misses is an error, so the read goes on and returns 0.
TEST_F(SolutionReader, UnknownNamesAreReportedAndIgnored) {
    add_well("W1");
    int32_t b1 = add_branch("B1");
    add_branch("B2", 2);  // another network's branch is not this network's
    add_node("J1");
    set_plot_case(1, {b1, 27, -1.0f});
    ASSERT_EQ(read("PNSA BI NOWHERE NODE 1.0 G 1.0 1.0 1.0\n"  // unknown node: silent
                   "PNSA BI B2 BRIN 1.0 G 1.0 1.0 1.0\n"
                   "PNSA BCOMPPOW X1 5.0\n"
                   "PNSA BHANDLE X2 5 0.0\n"
                   "PNSA BMAS+TMP X3 BRIN 1.0 2.0\n"
                   "PNSA FI1 X4 BROUT x 1 2 3 4 5 6\n"
                   "PNSA BLAYERR X5\n"
                   "PNSA BI X6 SINK 1.0 G 1.0 1.0 1.0\n"),
              0);
    // The reports come in the order of the lines, one for each miss.
    const char* const expected[] = {
        "Name of branch B2 specified in PNS file not found in branch name list",
        "Name of branch X1 specified in PNS file not found in branch name list",
        "Name of branch X2 specified in PNS file not found in branch name list",
        "Name of branch X3 specified in PNS file not found in branch name list",
        "Name of branch X4 specified in PNS file not found in branch name list",
        "Name of well X5 specified in PNS file not found in well list",
        "Name of well X6 specified in PNS file not found in well list",
    };
    // A time message accompanies each report. It is left out of the comparison and counted
    // separately below.
    std::vector<std::string> reported;
    for (const test::Message& m : messages.messages())
        if (m.text.rfind("Current time", 0) != 0) reported.push_back(m.text);
    EXPECT_EQ(reported, std::vector<std::string>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(messages.count_starting_with("Current time is : "), 7);
    EXPECT_EQ(plot_case(1).value, -1.0f);
    // B2 does hold entry 2, but it belongs to network 2, so a read for network 1 must not write
    // there.
    EXPECT_EQ(branch_solution(2).end(BRANCH_INLET).oil_rate, 0.0f);
}

TEST_F(SolutionReader, NamesMatchIgnoringCaseWithinTheListedEntries) {
    add_branch("Pipe-A");
    ASSERT_EQ(read("PNSA BHANDLE PIPE-a 5 0\n"), 0);
    EXPECT_EQ(branch_solution(1).composition_handle, 5);
    EXPECT_TRUE(messages.messages().empty());
}

// Several entries of one name: the first of the network takes the record,
// whatever the order the look-up meets them in.
TEST_F(SolutionReader, FirstEntryOfTheNetworkTakesARepeatedName) {
    // Entry 1 has the exact spelling but the wrong network, and entry 3 has both right but comes
    // later. Entry 2, spelled b1, still takes the record, since letter case does not count and the
    // lowest position in the network wins.
    add_branch("B1", 2);
    const int32_t first = add_branch("b1");
    const int32_t second = add_branch("B1");
    add_branch("B1", -3);
    ASSERT_EQ(read("PNSA BHANDLE B1 5 0\n"), 0);
    EXPECT_EQ(branch_solution(first).composition_handle, 5);
    EXPECT_EQ(branch_solution(second).composition_handle, 0);
    // Network 3 finds entry 4, which was added with -3, because the sign of an entry's network
    // number is ignored.
    ASSERT_EQ(read("PNSA BHANDLE B1 6 0\n", 3), 0);
    EXPECT_EQ(branch_solution(4).composition_handle, 6);
    EXPECT_EQ(branch_solution(1).composition_handle, 0);
}

// A value finds the cases of its branch as they stand at the read.
TEST_F(SolutionReader, PlotValuesFollowTheCasesAsRenumbered) {
    const int32_t b1 = add_branch("B1"), b2 = add_branch("B2");
    set_plot_case(1, {b1, 27, -1.0f});
    ASSERT_EQ(read("PNSA BCOMPPOW B1 5.0\n"), 0);
    EXPECT_EQ(plot_case(1).value, 5.0f);
    // Case 1 now belongs to B2 and case 7 to B1, with no other change to the lists. A link from
    // branch to cases kept from the first read would send 6.0 to case 1.
    set_plot_case(1, {b2, 27, -1.0f});
    set_plot_case(7, {b1, 27, -1.0f});
    ASSERT_EQ(read("PNSA BCOMPPOW B1 6.0\n"), 0);
    EXPECT_EQ(plot_case(1).value, -1.0f);
    EXPECT_EQ(plot_case(7).value, 6.0f);
    number_plot_cases();  // case k for branch k
    ASSERT_EQ(read("PNSA BCOMPPOW B2 7.0\n"), 0);
    EXPECT_EQ(plot_case(b2).value, 7.0f);
    // Case 7 no longer belongs to B1 or B2, so it keeps the value from the read before.
    EXPECT_EQ(plot_case(7).value, 6.0f);
}

// The engine writes a branch's records one after the other: each line that
// names it again is matched, and an unknown name is reported on every line.
TEST_F(SolutionReader, LinesNamingTheSameEntryInARowAreEachLookedUp) {
    add_branch("B1");
    ASSERT_EQ(read("PNSA BHANDLE B1 5 0\n"
                   "PNSA BMAS+TMP b1 BRIN 1.0 2.0\n"
                   "PNSA BHANDLE X1 6 0\n"
                   "PNSA BCOMPPOW X1 1.0\n"
                   "PNSA BMAS+TMP B1 BROUT 3.0 4.0\n"),
              0);
    // The handle stays 5 although the X1 line with 6 comes right after lines for B1: a failed
    // look-up must not fall back on the entry matched before it.
    EXPECT_EQ(branch_solution(1).composition_handle, 5);
    EXPECT_EQ(branch_solution(1).end(BRANCH_INLET).mass_rate, 1.0f);
    EXPECT_EQ(branch_solution(1).end(BRANCH_OUTLET).mass_rate, 3.0f);
    EXPECT_EQ(messages.count_starting_with("Name of branch X1 "), 2);
}

// The list holds 512 entries, so P512 sits in the last one. This guards the upper bound of the
// look-up, and P1 guards the lower one.
TEST_F(SolutionReader, ReadsTheLastOfAFullList) {
    for (int32_t k = 1; k <= LIST_CAPACITY; ++k) add_branch("P" + std::to_string(k));
    ASSERT_EQ(read("PNSA BHANDLE P512 42 0\nPNSA BHANDLE P1 7 0\n"), 0);
    EXPECT_EQ(branch_solution(512).composition_handle, 42);
    EXPECT_EQ(branch_solution(1).composition_handle, 7);
    EXPECT_TRUE(messages.messages().empty());

    // An entry past the list's count is not a listed branch.
    clear_network_lists();
    for (int32_t k = 1; k < LIST_CAPACITY; ++k) add_branch("P" + std::to_string(k));
    ASSERT_EQ(read("PNSA BHANDLE P512 43 0\n"), 0);
    // 42 is left from the first read. With 511 entries listed, neither the clearing of handles at
    // the start of a read nor the record itself may reach entry 512.
    EXPECT_EQ(branch_solution(512).composition_handle, 42);
    EXPECT_EQ(messages.count_starting_with("Name of branch P512 "), 1);
}

TEST_F(SolutionReader, RateTypeOtherThanGLOWStoresNoRates) {
    int32_t node = add_node("W1");
    add_well("W1");
    int32_t branch = add_branch("B1");
    set_node_solution(node, {5.0f, 6.0f, 7.0f, 8.0f});
    test::edit_branch_solution(branch, [](BranchSolution& entry) { entry.end(BRANCH_INLET).oil_rate = 9.0f; });
    ASSERT_EQ(read("PNSA BI W1 SOURCE 300.0 M 1.0 1.0 1.0\n"
                   "PNSA BI B1 BRIN 300.0 g 1.0 1.0 1.0\n"),  // the letters are upper case
              0);
    // The text names M whatever letter was read: the third message comes from the branch line,
    // whose letter is g.
    const char* rate_type = "ERROR mass case rtype=M not accounted for yet. SUBROUTINE READPNS!";
    EXPECT_EQ(messages.count_starting_with(rate_type), 3);  // well, node, branch
    // The pressure does not depend on the rate type, so it is stored although the rates keep their
    // old values.
    EXPECT_EQ(node_solution(node).pressure, 300.0f);
    EXPECT_EQ(node_solution(node).oil_rate, 6.0f);
    EXPECT_EQ(branch_solution(branch).end(BRANCH_INLET).oil_rate, 9.0f);
}

// Division by a zero water cut follows the floating-point rules.
TEST_F(SolutionReader, ZeroDivisorsGiveInfinities) {
    add_branch("B1");
    // Oil at 100 percent water divides by 100 - 100, and water at 0 percent divides by 0. Both
    // give an infinity and leave the read without an error.
    ASSERT_EQ(read("PNSA BI B1 BRIN 1 O 1.0 1.0 100.0\nPNSA BI B1 BROUT 1 W 1.0 1.0 0.0\n"), 0);
    EXPECT_TRUE(std::isinf(branch_solution(1).end(BRANCH_INLET).water_rate));
    EXPECT_TRUE(std::isinf(branch_solution(1).end(BRANCH_OUTLET).oil_rate));
}

TEST_F(SolutionReader, BlankTokens) {
    add_branch("B1");
    add_branch("B2");
    add_node("J1");
    set_plot_case(1, {1, 27, -1.0f});
    set_plot_case(2, {2, 27, -1.0f});
    test::edit_branch_solution(2, [](BranchSolution& entry) { entry.composition_handle = 0; });
    ASSERT_EQ(read("PNSA BI J1 NODE\n"  // fixed numbers: blank reads as 0
                   "PNSA BCOMPPOW B1 5.0\n"
                   "PNSA BCOMPPOW B2\n"  // free form: keeps the number read before
                   "PNSA BMAS+TMP B1 BRIN 3.0 80.0\n"
                   "PNSA BMAS+TMP B1 BROUT\n"
                   "PNSA BHANDLE B2\n"),  // no handle
              0);
    EXPECT_EQ(node_solution(1).pressure, 0.0f);
    // 5.0 comes from the B1 line above. Free-form numbers carry over from line to line, so the
    // order of the lines matters here; the outlet's 3.0 and 80.0 below come from the inlet line in
    // the same way.
    EXPECT_EQ(plot_case(2).value, 5.0f);
    EXPECT_EQ(branch_solution(1).end(BRANCH_OUTLET).mass_rate, 3.0f);
    EXPECT_EQ(branch_solution(1).end(BRANCH_OUTLET).temperature, 80.0f);
    EXPECT_EQ(branch_solution(2).composition_handle, 0);
}

// Each bad line stands between two good ones. The handle 11 before it must stay and the 12 after
// it must never arrive. For the bad BHANDLE lines this also shows that nothing is stored until
// both numbers have been read: with "3 x" the handle is still 11, not 3.
TEST_F(SolutionReader, BadNumberEndsTheReadKeepingEarlierLines) {
    struct Case {
        const char* line;
        const char* why;
    };
    const Case cases[] = {
        {"PNSA BCOMPPOW B1 abc", "not a number"},
        {"PNSA BCOMPPOW B1 NaN", "no special values"},
        {"PNSA BMAS+TMP B1 BRIN 1.0 Infinity", "no special values"},
        {"PNSA BI B1 BRIN 1.0 G 1.0 1.0E39 1.0", "beyond a single-precision real"},
        {"PNSA BI B1 BRIN 1.0 G 1.2.3 1.0 1.0", "two points"},
        {"PNSA BHANDLE B1 1.5 0", "the handle is an integer"},
        {"PNSA BHANDLE B1 99999999999 0", "the handle is beyond 32 bits"},
        {"PNSA BHANDLE B1 3 x", "the check number is not a number"},
        {"PNSA FI1 UNKNOWN BRIN x 1 2 3 4 5 six", "read before the branch is looked up"},
        {"PNSA FI1 B1 OTHER x 1 2 3 4 5 six", "read before the side is known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        test::clear_network();
        add_branch("B1");
        add_branch("B2");
        std::string content = std::string("PNSA BHANDLE B1 11 0\n") + c.line + "\nPNSA BHANDLE B2 12 0\n";
        EXPECT_EQ(read(content), 1);
        EXPECT_EQ(branch_solution(1).composition_handle, 11);
        EXPECT_EQ(branch_solution(2).composition_handle, 0);
    }
}

// The opposite order to FI1, which reads its numbers first. Here the name fails first, so "abc" is
// never converted and the read ends without an error.
TEST_F(SolutionReader, UnknownBranchIsReportedBeforeItsNumbersAreRead) {
    ASSERT_EQ(read("PNSA BCOMPPOW X1 abc\n"), 0);
    EXPECT_EQ(messages.count_starting_with("Name of branch X1 "), 1);
}

TEST_F(SolutionReader, MissingFileClearsTheNetworksRatesAndPressures) {
    int32_t b1 = add_branch("B1");
    int32_t other = add_branch("B2", 2);
    int32_t node = add_node("J1");
    int32_t other_node = add_node("J2", 2);
    for (int32_t b : {b1, other}) {
        test::edit_branch_solution(b, [](BranchSolution& entry) {
            // The values run oil, water, gas, mass, temperature, then the seven properties. They
            // differ, so the checks can tell which fields were cleared.
            for (BranchEndSolution& end : entry.ends) end = {1, 2, 3, 4, 5, {6, 6, 6, 6, 6, 6, 6}};
            entry.composition_handle = 9;
        });
    }
    for (int32_t n : {node, other_node}) set_node_solution(n, {1, 2, 3, 4});

    // No file was written, so the open finds nothing. Unlike a read stopped by the launcher's
    // verdict, this clears the rates and pressures as well as the handles.
    EXPECT_EQ(read_existing(), 1);
    for (const BranchEndSolution& end : branch_solution(b1).ends) {
        EXPECT_EQ(end.oil_rate + end.water_rate + end.gas_rate, 0.0f);
        EXPECT_EQ(end.mass_rate, 4.0f);  // not a rate of the network's phases
        EXPECT_EQ(end.temperature, 5.0f);
    }
    EXPECT_EQ(branch_solution(b1).composition_handle, 0);
    EXPECT_EQ(node_solution(node).pressure + node_solution(node).gas_rate, 0.0f);
    EXPECT_EQ(branch_solution(other).end(BRANCH_INLET).oil_rate, 1.0f);
    EXPECT_EQ(branch_solution(other).composition_handle, 9);
    EXPECT_EQ(node_solution(other_node).pressure, 1.0f);
}

TEST_F(SolutionReader, EveryReadClearsTheHandlesOfItsNetwork) {
    add_branch("B1");
    add_branch("B2", -1);  // a model number counts by its absolute value
    add_branch("B3", 2);
    for (int32_t k = 1; k <= 3; ++k)
        test::edit_branch_solution(k, [](BranchSolution& entry) { entry.composition_handle = 9; });
    // The handles are cleared even though no line is a record, and a file without any records
    // still counts as read.
    ASSERT_EQ(read("no solution records\n"), 0);
    EXPECT_EQ(branch_solution(1).composition_handle, 0);
    EXPECT_EQ(branch_solution(2).composition_handle, 0);
    EXPECT_EQ(branch_solution(3).composition_handle, 9);
}

TEST_F(SolutionReader, FailedModelDeletesTheRestartFilesAndIsNoSolution) {
    const std::string keep = dir.file("KEEP.TXT");
    for (const char* name : {"A.RST", "b.rst", "KEEP.TXT"}) test::write_file(dir.file(name), "x");
    // The status is the sixth token and must be exactly an upper-case F. Neither "f" nor "FF"
    // marks the model as failed, so no file is deleted.
    ASSERT_EQ(read("PNSA MI a b c f\nPNSA MI a b c FF\n"), 0);  // only "F" itself
    EXPECT_TRUE(test::exists(dir.file("A.RST")));
    EXPECT_TRUE(messages.messages().empty());

    // The file is read to its end, but a failed model is no solution.
    add_branch("B1");
    // The error is 1, yet the record after the failure line is still stored.
    EXPECT_EQ(read("PNSA MI a b c F\nPNSA BHANDLE B1 6 0\n"), 1);
    EXPECT_EQ(branch_solution(1).composition_handle, 6);
    EXPECT_FALSE(test::exists(dir.file("A.RST")));
    // The extension matches in either letter case, while files with another extension stay.
    EXPECT_FALSE(test::exists(dir.file("b.rst")));
    EXPECT_TRUE(test::exists(keep));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text,
              "Deleted all the restart files : " + dir.path() + platform::DIRECTORY_SEPARATOR + "*.RST");
    EXPECT_EQ(messages.messages()[0].code1, 11);
    EXPECT_EQ(messages.messages()[0].code3, 0);
}

TEST_F(SolutionReader, OnlyTheFirst256CharactersOfALineAreRead) {
    add_branch("B1");
    set_plot_case(1, {1, 27, 0.0f});
    std::string line = "PNSA BCOMPPOW B1";
    // The padding puts the number at column 251, so just six of its ten digits lie within the
    // first 256 characters.
    line.resize(250, ' ');
    line += "1234567890";  // cut to "123456"
    ASSERT_EQ(read(line + "\n"), 0);
    EXPECT_EQ(plot_case(1).value, 123456.0f);
}

TEST_F(SolutionReader, LongTokensAreCutToTheirFields) {
    // The listed name has exactly 16 characters, so the 20-character token in the file matches it
    // only after being cut.
    add_branch("ABCDEFGHIJKLMNOP");
    // The name is cut to 16 characters; the number too, to "1.00000000000000".
    ASSERT_EQ(read("PNSA BMAS+TMP ABCDEFGHIJKLMNOPQRST BRIN 1.000000000000009999 2\n"), 0);
    EXPECT_EQ(branch_solution(1).end(BRANCH_INLET).mass_rate, 1.0f);
    EXPECT_TRUE(messages.messages().empty());
}

// Junk of every kind reads to an end, error or not, without touching memory
// outside the tables (the sanitizers watch the native build).
TEST_F(SolutionReader, JunkReadsToAnEnd) {
    add_branch("B1");
    add_well("W1");
    add_node("W1");
    // A fixed seed makes the same 60 files on every run, so a failure can be repeated. The
    // generator relies on unsigned arithmetic wrapping at 32 bits and hands out the upper 16 bits,
    // because the low bits of such a sequence repeat quickly.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const char* pieces[] = {"PNSA ",    "BI ",       "B1 ",       "W1 ", "SOURCE ", "BRIN ",    "BROUT ", "FI1 ",
                            "BHANDLE ", "BCOMPPOW ", "BMAS+TMP ", "MI ", "G ",      "1.5 ",     "-2E3 ",  "'",
                            "\"",       "\t",        "\r",        "\n",  "\r\n",    "1e99999 ", "nan ",   "20000 "};
    for (int file = 0; file < 60; ++file) {
        std::string content;
        int length = int(next() % 2000);
        while (int(content.size()) < length) {
            // About one step in three adds a raw byte, which may be zero. The others add a piece
            // of a record, so that many lines get past the first token and reach the number and
            // name handling.
            if (next() % 3 == 0)
                content += char(next() & 0xff);
            else
                content += pieces[next() % (sizeof pieces / sizeof pieces[0])];
        }
        if (file % 10 == 0) content += std::string(5000, 'Z');  // one very long line
        int32_t error = read(content);
        EXPECT_TRUE(error == 0 || error == 1);
    }
    // The network is not cleared between the files, so the list must come through all of them
    // unchanged.
    EXPECT_EQ(branch_list().count, 1);
}

// ---- Opening the file ----

// The waits between attempts run in virtual time.
TEST_F(SolutionReader, OpenIsTriedAgainASecondLater) {
    add_branch("B1");
    test::write_file(path(), "PNSA BHANDLE B1 4 0\n");
    // Taken before the faults are set, to compare with the unit that is free after the read.
    int32_t unit = next_free_unit();
    test::VirtualClock clock;
    fail_opens(1);
    EXPECT_EQ(read_existing(), 0);
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(clock.elapsed_milliseconds(), 1000);
    EXPECT_EQ(branch_solution(1).composition_handle, 4);
    EXPECT_EQ(next_free_unit(), unit);
}

TEST_F(SolutionReader, OpenStopsRetryingOnceTheLaunchFailed) {
    add_branch("B1");
    test::write_file(path(), "PNSA BHANDLE B1 4 0\n");
    test::edit_branch_solution(1, [](BranchSolution& entry) {
        entry.composition_handle = 3;
        entry.end(BRANCH_INLET).oil_rate = 8.0f;
    });
    test::VirtualClock clock;

    // The verdict already stands, yet one open is still tried. It is checked after a failed
    // attempt and before the wait, hence one open and no time passed.
    engine_gone = true;
    fail_opens(1000);
    EXPECT_EQ(read_existing(), 1);
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(clock.elapsed_milliseconds(), 0);

    engine_gone = false;
    fail_opens(1000, 2);  // the launcher gives up while the reader waits
    EXPECT_EQ(read_existing(), 1);
    EXPECT_EQ(opens(), 2);
    // The clock runs on from the first read, which added nothing, so this is the single wait
    // between the two opens.
    EXPECT_EQ(clock.elapsed_milliseconds(), 1000);
    // Only the handles are cleared.
    EXPECT_EQ(branch_solution(1).composition_handle, 0);
    EXPECT_EQ(branch_solution(1).end(BRANCH_INLET).oil_rate, 8.0f);
}

// Eleven attempts a second apart: ten seconds of waiting, none after the last.
TEST_F(SolutionReader, OpenGivesUpAfterElevenAttempts) {
    test::write_file(path(), "PNSA BHANDLE B1 4 0\n");
    int32_t unit = next_free_unit();
    test::VirtualClock clock;
    // 1000 is far more than the reader will try, so no attempt succeeds.
    fail_opens(1000);
    EXPECT_EQ(read_existing(), 1);
    EXPECT_EQ(opens(), 11);
    EXPECT_EQ(clock.elapsed_milliseconds(), 10000);
    EXPECT_EQ(next_free_unit(), unit);
}

TEST_F(SolutionReader, WithoutAFreeUnitTheFileIsLeftAlone) {
    add_branch("B1");
    test::write_file(path(), "PNSA BHANDLE B1 4 0\n");
    test::edit_branch_solution(1, [](BranchSolution& entry) { entry.composition_handle = 3; });
    int32_t taken[LAST_UNIT - FIRST_UNIT + 1];
    int32_t held = 0, status = 0;
    // Some units may be in use already, so the last requests can fail. Once one fails for lack of
    // a unit the rest do too, which leaves the units obtained in the first held elements.
    for (int32_t& unit : taken) {
        FILE_UNITS_open(unit, status);
        if (status == 0) ++held;
    }
    EXPECT_EQ(read_existing(), 1);
    // The fixture does not release units, so they must be given back here or later tests would
    // find none free.
    for (int32_t i = 0; i < held; ++i) FILE_UNITS_close(taken[i]);
    // The handles are cleared even when the read cannot get as far as opening the file.
    EXPECT_EQ(branch_solution(1).composition_handle, 0);
    EXPECT_EQ(test::read_file(path()), "PNSA BHANDLE B1 4 0\n");
}

}  // namespace
}  // namespace nx
