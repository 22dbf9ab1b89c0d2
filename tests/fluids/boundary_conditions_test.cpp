// NXSET: a source well's values as keyword lines, checked in the two queues.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "boundary_slots.h"
#include "cycle/branch_keywords.h"
#include "cycle/model_operations.h"
#include "fake_composition_manager.h"
#include "fluids/boundary_conditions.h"
#include "fluids/well_lines.h"
#include "model/scanner.h"
#include "readers/solution_reader.h"
#include "support/test_support.h"
#include "util/free_format.h"

namespace nx {
namespace {

Name name_of(const std::string& text) { return Name(test::view_of(text)); }

// A number already as wide as the field, or wider, comes back whole. The size test runs before the
// subtraction because size_t is unsigned and would otherwise wrap to a huge count of blanks.
std::string right_aligned(const std::string& number, int32_t width) {
    return std::string(size_t(width) > number.size() ? size_t(width) - number.size() : 0, ' ') + number;
}
// Fields as the lines carry them: a double's and a single's.
std::string d(const std::string& number) { return right_aligned(number, DOUBLE_FIELD); }
std::string s(const std::string& number) { return right_aligned(number, SINGLE_FIELD); }
// Formats a value worked out at run time instead of a literal. The length that format_single
// returns bounds the string, so the buffer needs no terminator, and the text is taken as returned,
// without extra padding.
std::string s(float value) {
    char out[64];
    return std::string(out, size_t(format_single(value, out, sizeof out)));
}

// NXSET's twenty slots, numbered as the host numbers them.
using Slots = test::BoundarySlots;
using test::branch_lines;
using test::model_lines;

// Wells W1 (3001, a source on branch B1), SEP (3002, a sink) and LOST (3003,
// a source whose file field names no branch); nodes W1 and SEP.
class Nxset : public ::testing::Test {
protected:
    // The order of the add calls fixes the numbers that the tests use: a tap is a type times 1000
    // plus a position counted from 1, so the third well added is tap 3003. Inserting an entry
    // ahead of others shifts their taps.
    void SetUp() override {
        clear_network_lists();
        add_node({name_of("W1"), 1});
        add_node({name_of("SEP"), 1});
        add_branch({name_of("B1"), 1, 1, 2});
        add_well({name_of("W1"), WELL_KIND_SOURCE, 1, name_of("B1")});
        add_well({name_of("SEP"), WELL_KIND_SINK, 1, Name()});
        add_well({name_of("LOST"), WELL_KIND_SOURCE, 1, name_of("NOWHERE")});
        reset_model_operations();
        reset_branch_keywords();
        reset_solution_tables();
    }
    // The lists, queues and solution tables live outside the fixture, so they are emptied here too
    // and tests that run afterwards do not inherit them.
    void TearDown() override {
        clear_network_lists();
        reset_model_operations();
        reset_branch_keywords();
        reset_solution_tables();
    }
    // Both checks are non-fatal, so the loops that call this once per row carry on and report
    // every failing row.
    void expect_nothing_queued() {
        EXPECT_EQ(queued_model_line_count(), 0);
        EXPECT_EQ(queued_branch_line_count(), 0);
    }

    // Tests expect its call list to stay empty, which shows that a call ended without reaching the
    // composition manager.
    test::FakeCompositionManager manager_{{{{"Methane", true, 16.0}}}};
    test::MessageRecorder messages_;
};

// Separates two outcomes that both leave everything alone: a tap that exists but is no source
// gives status 0, while a tap that names nothing gives 1. The limits follow from SetUp: with one
// branch, three wells and two nodes, 1002, 3004 and 4003 are the first positions past the end.
TEST_F(Nxset, TapsThatAreNoSourceTakeNoValues) {
    const struct {
        int32_t tap;
        int32_t status;
        const char* why;
    } rows[] = {
        {1001, 0, "a branch inlet"},
        {2001, 0, "a branch outlet"},
        {4002, 0, "a node"},
        {3002, 0, "a sink takes no values"},
        {1002, 1, "beyond the branch count"},
        {2002, 1, "beyond the branch count"},
        {3004, 1, "beyond the well count"},
        {4003, 1, "beyond the node count"},
        {1000, 1, "no position 0"},
        {3000, 1, "no position 0"},
        {5000, 1, "no tap type 5"},
        {9999, 1, "no tap type 9"},
        {0, 1, "no tap"},
        {-3001, 1, "negative"},
        {INT_MAX, 1, "far out of range"},
        {INT_MIN, 1, "far out of range"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Slots given;
        // With the slots filled, an accepted tap would have lines to queue, so empty queues show
        // that the tap itself was turned away.
        given.set_all();
        given.tap = row.tap;
        // Copied after the tap is set, so the comparison shows only what the call changed.
        Slots before = given;
        EXPECT_EQ(given.call(), row.status);
        EXPECT_TRUE(given.same_as(before));
        expect_nothing_queued();
    }
    EXPECT_TRUE(manager_.calls().empty());
}

// Slots left as constructed address tap 3001, the source W1, and count as not given. Having
// nothing to set is a success, not an error.
TEST_F(Nxset, SourceGivenNothingQueuesNothing) {
    Slots given;
    EXPECT_EQ(given.call(), 0);
    expect_nothing_queued();
    EXPECT_TRUE(manager_.calls().empty());
}

// The derived numbers: 293.15 K less 273.149994 is 20.000006 C; the water cut is 0.0025 / (0.01 +
// 0.0025) = 20 %; the ratio is 2.5 / 0.01 = 250; the gas gravity is 0.8 / 1.2232 = 0.654; the
// water gravity is 1030 / 1000 = 1.03.
TEST_F(Nxset, EveryLineInItsOrderWithItsLiterals) {
    Slots given;
    given.slot[2] = 5.0e6;
    given.slot[3] = 293.15;
    given.slot[4] = 2.5;
    given.slot[5] = 0.01;
    given.slot[6] = 0.0025;
    given.slot[7] = 0.8;
    given.slot[8] = 850.0;
    given.slot[9] = 1030.0;
    given.slot[10] = 123.0;  // never read
    given.slot[14] = 0.02;
    given.slot[15] = 0.001;
    given.slot[16] = 0.01;
    given.slot[17] = 3.5;
    Slots before = given;
    EXPECT_EQ(given.call(), 0);
    EXPECT_TRUE(given.same_as(before));

    // The lines do not simply follow slot numbers: the mass rate from slot 17 closes this queue.
    // Each queue is compared on its own, so the order between the two queues is not tested.
    EXPECT_EQ(model_lines(), (std::vector<std::string>{
                                 " source name=W1 REBC PRES Pa = " + d("5000000"),
                                 " source name=W1 TEMP C = " + d("20.0000061035156"),
                                 " source name=W1 GAS SM3/SEC = " + d("2.5"),
                                 " source name=W1 MASS KG/SEC = " + d("3.5"),
                             }));
    // Slots 14 to 16 come before the densities of slots 7 to 9, again out of slot order.
    EXPECT_EQ(branch_lines(),
              (std::vector<std::string>{
                  " rate wcut = " + s("20") + " % GOR = " + d("250") + " SM3/SM3",
                  " CONTAMINANTS CO2 = " + s("0.02") + " H2S = " + s("0.001") + " N2 = " + s("0.01"),
                  " prop dod = " + d("850") + " KG/M3 gassg = " + s("0.6540223") + " watersg = " + s("1.03"),
              }));
    // The keyword lines go to the branch that serves the well.
    for (int32_t k = 0; k < queued_branch_line_count(); ++k) EXPECT_EQ(queued_branch_line_branch(k), 1);
}

// Each row sets only a few slots, so it shows which ones trigger a line and what fills the gaps.
// Any one of slots 7, 8 and 9 brings the whole densities line, with oil density 0, gas gravity
// 0.64 / 1.2232 = 0.523 and water gravity 1.02 for the missing ones. A zero water cut is written
// as a bare 0 without field padding or percent sign.
TEST_F(Nxset, LinesOfSingleValues) {
    // Placed in slot 10, where other slots would reject it, so a status of 0 shows that the slot
    // is ignored.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* why;
        std::vector<std::pair<int, double>> values;
        std::vector<std::string> model;
        std::vector<std::string> branch;
    } rows[] = {
        {"the kelvin offset is the single-precision 273.149994",
         {{3, 293.15}},
         {" source name=W1 TEMP C = " + d("20.0000061035156")},
         {}},
        {"a gas-oil ratio without water",
         {{4, 300.0}, {5, 2.0}},
         {" source name=W1 GAS SM3/SEC = " + d("300")},
         {" rate wcut = 0 GOR = " + d("150") + " SM3/SM3"}},
        {"a water cut", {{5, 3.0}, {6, 1.0}}, {}, {" rate wcut = " + s("25") + " % GOR = " + d("0") + " SM3/SM3"}},
        {"water without oil: no gas-oil ratio",
         {{4, 5.0}, {6, 1.0}},
         {" source name=W1 GAS SM3/SEC = " + d("5")},
         {" rate wcut = " + s("100") + " % GOR = " + d("0") + " SM3/SM3"}},
        {"a negative water rate counts as no water",
         {{4, 3.0}, {5, 2.0}, {6, -1.0}},
         {" source name=W1 GAS SM3/SEC = " + d("3")},
         {" rate wcut = 0 GOR = " + d("1.5") + " SM3/SM3"}},
        {"oil and water that cancel give no rate line", {{5, 1.0}, {6, -1.0}}, {}, {}},
        {"no water density: gravity 1.02; no gas density: 0.64 kg/m3",
         {{8, 850.0}},
         {},
         {" prop dod = " + d("850") + " KG/M3 gassg = " + s("0.5232178") + " watersg = " + s("1.02")}},
        {"water density 980",
         {{9, 980.0}},
         {},
         {" prop dod = " + d("0") + " KG/M3 gassg = " + s("0.5232178") + " watersg = " + s("0.98")}},
        {"gas density of air",
         {{7, 1.2232}},
         {},
         {" prop dod = " + d("0") + " KG/M3 gassg = " + s("1") + " watersg = " + s("1.02")}},
        {"negative zero is zero", {{2, -0.0}, {4, -0.0}, {17, -0.0}}, {}, {}},
        {"magnitudes far from 1",
         {{2, 1.0e300}, {4, 1.0e-300}, {17, -2.5e-7}},
         {" source name=W1 REBC PRES Pa = " + d("1E+300"), " source name=W1 GAS SM3/SEC = " + d("1E-300"),
          " source name=W1 MASS KG/SEC = " + d("-2.5E-07")},
         {}},
        {"contents below single precision's range write 0",
         {{14, 1.0e-300}},
         {},
         {" CONTAMINANTS CO2 = " + s("0") + " H2S = " + s("0") + " N2 = " + s("0")}},
        {"slot 10 is never read", {{10, nan}}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // SetUp runs once per test, not once per row, so lines of the previous row would otherwise
        // still be queued.
        reset_model_operations();
        reset_branch_keywords();
        Slots given;
        for (const auto& [slot, value] : row.values) given.slot[slot] = value;
        EXPECT_EQ(given.call(), 0);
        EXPECT_EQ(model_lines(), row.model);
        EXPECT_EQ(branch_lines(), row.branch);
    }
}

// The branch's last solved inlet, in the solution file's units.
void solve_branch_inlet(float gas_scf_per_day, float oil_bbl_per_day, float water_bbl_per_day, float mass_lb_per_s) {
    // Value initialisation leaves everything but the four inlet rates at zero. The reference
    // writes into this local, so the rates must be filled in before it is stored for branch 1, the
    // one W1 names.
    BranchSolution solved{};
    BranchEndSolution& inlet = solved.end(BRANCH_INLET);
    inlet.gas_rate = gas_scf_per_day;
    inlet.oil_rate = oil_bbl_per_day;
    inlet.water_rate = water_bbl_per_day;
    inlet.mass_rate = mass_lb_per_s;
    set_branch_solution(1, solved);
}

// Slots 11 to 13 hold contents by mass, and giving them makes the call write back into the
// caller's slots: solved rates into 4, 5, 6 and 17, contents by volume into 14 to 16. The lines
// for the values given on entry are queued before this, which is why the old gas rate of 9 is
// still written.
TEST_F(Nxset, ContentsByMassComeBackByVolumeWithTheBranchsSolvedRates) {
    // 3051216 scf/d (86400 x 35.315) is 1 sm3/s of gas, 543456 bbl/d (86400 x
    // 6.29) 1 sm3/s of oil, 271728 bbl/d 0.5 sm3/s of water, 4.4 lb/s 2 kg/s.
    solve_branch_inlet(3051216.0f, 543456.0f, 271728.0f, 4.4f);
    Slots given;
    given.slot[4] = 9.0;  // replaced by the solved rates
    given.slot[7] = 0.9;
    given.slot[11] = 0.03;
    given.slot[12] = 0.002;
    given.slot[13] = 0.01;
    EXPECT_EQ(given.call(), 0);

    // Exact in single precision, each step rounded to a float.
    EXPECT_EQ(given.slot[4], 1.0);
    // Slots 5, 6 and 17 were not given on entry, so their new values appear only here: no rate
    // line or mass line is queued for them.
    EXPECT_EQ(given.slot[5], 1.0);
    EXPECT_EQ(given.slot[6], 0.5);
    EXPECT_EQ(given.slot[17], 2.0);
    // Content by mass x gas density / the contaminant's density, in double
    // precision with the densities as floats: 0.03 x 0.9 / 1.86838197708 (CO2),
    // 0.002 x 0.9 / 1.45048987865 (H2S), 0.01 x 0.9 / 1.18268930912 (N2).
    EXPECT_DOUBLE_EQ(given.slot[14], 0.014451006449001488);
    EXPECT_DOUBLE_EQ(given.slot[15], 0.0012409600552812797);
    EXPECT_DOUBLE_EQ(given.slot[16], 0.00760977539121855);
    EXPECT_EQ(given.slot[7], 0.9);
    // The gas line carries the rate given on entry; the contents line the new contents.
    EXPECT_EQ(model_lines(), (std::vector<std::string>{" source name=W1 GAS SM3/SEC = " + d("9")}));
    // The first line is the densities line brought by slot 7. The check is fatal because the next
    // statement indexes the second line.
    ASSERT_EQ(branch_lines().size(), 2u);
    EXPECT_EQ(branch_lines()[1], " CONTAMINANTS CO2 = " + s(float(given.slot[14])) +
                                     " H2S = " + s(float(given.slot[15])) + " N2 = " + s(float(given.slot[16])));
}

// Covers the two inputs of the conversion that may be absent: a zero gas rate gives zero contents,
// whereas a missing gas density is replaced by a default.
TEST_F(Nxset, ContentsByMassWithoutGasOrGasDensity) {
    // No solved gas: the contents by volume come back 0.
    solve_branch_inlet(0.0f, 100.0f, 0.0f, 2.0f);
    Slots given;
    given.slot[7] = 0.9;
    given.slot[11] = 0.03;
    // A content by volume given together with one by mass is written first as it stands, then
    // overwritten by the converted value.
    given.slot[14] = 0.5;
    EXPECT_EQ(given.call(), 0);
    EXPECT_EQ(given.slot[4], 0.0);
    EXPECT_EQ(given.slot[14], 0.0);
    EXPECT_EQ(given.slot[15], 0.0);
    EXPECT_EQ(given.slot[16], 0.0);
    ASSERT_EQ(branch_lines().size(), 3u);  // contents given, densities, contents from mass
    EXPECT_EQ(branch_lines()[2], " CONTAMINANTS CO2 = " + s("0") + " H2S = " + s("0") + " N2 = " + s("0"));

    // No gas density: the default 0.64 kg/m3 is used and handed back in slot 7.
    reset_branch_keywords();
    solve_branch_inlet(1.0e6f, 0.0f, 0.0f, 1.0f);
    // A fresh set of slots, since the one above still carries a gas density of 0.9.
    Slots no_density;
    no_density.slot[11] = 0.03;
    EXPECT_EQ(no_density.call(), 0);
    EXPECT_EQ(no_density.slot[7], 0.64);
    EXPECT_DOUBLE_EQ(no_density.slot[14], 0.01027627125262328);  // 0.03 x 0.64 / 1.86838197708
}

// This failure comes late: the branch is needed only for the contents by mass in slot 11. Pressure
// and temperature have by then gone to one queue and the densities to the other, and they stay
// there despite status 1.
TEST_F(Nxset, MissingConnectedBranchEndsNotDoneWithTheEarlierLinesQueued) {
    Slots given;
    given.tap = 3003;
    given.slot[2] = 4.0e6;
    given.slot[3] = 300.0;
    given.slot[8] = 800.0;
    given.slot[11] = 0.01;
    // A composition is supplied as well, so the empty call list at the end shows that the call
    // stopped before handing it on.
    given.moles[0] = 1.0;
    Slots before = given;
    before.slot[7] = 0.64;  // the default gas density of the densities line comes back
    EXPECT_EQ(given.call(), 1);
    EXPECT_EQ(model_lines().size(), 2u);
    EXPECT_EQ(branch_lines().size(), 1u);
    EXPECT_TRUE(given.same_as(before));
    EXPECT_TRUE(manager_.calls().empty());
}

// Values are checked before the first line is queued, so one bad value leaves both queues and all
// slots as they were, in contrast to a missing branch. One message names the slots at fault.
TEST_F(Nxset, ValuesThatCannotBeWrittenStopTheCallUntouched) {
    struct Row {
        std::vector<std::pair<int, double>> values;
        int fraction;  // slot 18 or 19 to spoil at entry 50, 0 for none
        const char* names;
    };
    std::vector<Row> rows;
    const double inf = std::numeric_limits<double>::infinity();
    // Fifteen slots with three bad values each give 45 rows. Slot 10 is left out because it is
    // never read.
    for (int slot : {2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17})
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf})
            rows.push_back({{{slot, bad}}, 0, nullptr});
    rows.push_back({{}, 18, "slot 18 is not a finite number"});
    rows.push_back({{}, 19, "slot 19 is not a finite number"});
    // Worked out from finite values, out of range where they are written.
    rows.push_back({{{4, 1.0e300}, {5, 1.0e-300}}, 0, "written from slots 4 and 5 is out of range"});
    // Each rate is finite, but their sum of 2e308 exceeds the largest double, about 1.8e308.
    rows.push_back({{{5, 1.0e308}, {6, 1.0e308}}, 0, "written from slots 5 and 6 is out of range"});
    // Fits a double but not the single-precision field, whose limit is about 3.4e38.
    rows.push_back({{{14, 1.0e39}}, 0, "written from slot 14 is out of range"});
    rows.push_back({{{7, 1.0e300}}, 0, "written from slot 7 is out of range"});
    rows.push_back({{{9, 1.0e300}}, 0, "written from slot 9 is out of range"});
    // The gas gravity, 1e30 / 1.2232, still fits a single, so the fault falls on slot 11: 1e30 x
    // 1e30 / 1.868 is about 5e59.
    rows.push_back({{{7, 1.0e30}, {11, 1.0e30}}, 0, "written from slot 11 is out of range"});
    for (const Row& row : rows) {
        // Rows without a text must hold at least one value, as the first one is read here and
        // again for the expected message. The rows for slots 18 and 19 hold none and so need their
        // text.
        std::string trace =
            row.names ? row.names
                      : "slot " + std::to_string(row.values[0].first) + " = " + std::to_string(row.values[0].second);
        SCOPED_TRACE(trace);
        // The recorder lasts for the whole test, so it is emptied to make the count of one apply
        // to this row.
        messages_.clear();
        Slots given;
        given.slot[2] = 1.0e6;  // a line that would come first
        for (const auto& [slot, value] : row.values) given.slot[slot] = value;
        if (row.fraction == 18) given.moles[49] = std::numeric_limits<double>::quiet_NaN();
        if (row.fraction == 19) given.masses[49] = inf;
        Slots before = given;
        EXPECT_EQ(given.call(), 1);
        // Holds for rows with NaN too, so same_as cannot rest on plain ==, under which a NaN
        // differs from itself.
        EXPECT_TRUE(given.same_as(before));
        expect_nothing_queued();
        ASSERT_EQ(messages_.messages().size(), 1u);
        const test::Message& message = messages_.messages()[0];
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(message.text.rfind("ERROR : Boundary conditions of tap 3001 not set: ", 0), 0u) << message.text;
        std::string names = row.names ? row.names : "slot " + std::to_string(row.values[0].first) + " is not";
        EXPECT_NE(message.text.find(names), std::string::npos) << message.text;
        EXPECT_EQ(message.code1, 9);
        EXPECT_EQ(message.code2, 1);
        EXPECT_EQ(message.code3, 0);
    }
    EXPECT_TRUE(manager_.calls().empty());
}

// A blank is what calls for quotes. Single quotes are used unless the name itself contains one,
// then double quotes; an apostrophe without a blank needs none.
TEST_F(Nxset, WellNamesWithBlanksAreQuotedAsTheModelFileQuotesThem) {
    const struct {
        const char* name;
        const char* prefix;
    } rows[] = {
        {"W1", " source name=W1"},
        {"Well 3", " source name='Well 3'"},
        {"O'Hara 2", " source name=\"O'Hara 2\""},
        {"O'Hara", " source name=O'Hara"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FreeFormatLine line;
        start_well_line(line, name_of(row.name));
        // Only the first length() characters of the record belong to the line.
        EXPECT_EQ(std::string(line.record().data(), size_t(line.length())), row.prefix);
    }
    reset_model_operations();
    int32_t well = add_well({name_of("Well 3"), WELL_KIND_SOURCE, 1, name_of("B1")});
    Slots given;
    // The value returned by add_well serves as the position: a fourth well after the three from
    // SetUp becomes tap 3004.
    given.tap = 3000 + well;
    given.slot[4] = 1.0;
    EXPECT_EQ(given.call(), 0);
    EXPECT_EQ(model_lines(), (std::vector<std::string>{" source name='Well 3' GAS SM3/SEC = " + d("1")}));
}

}  // namespace
}  // namespace nx
