// The closing steps of NXSET: mole fractions to mass fractions, and the PVT
// table of given mass fractions, against a recording composition manager.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boundary_slots.h"
#include "config/configuration.h"
#include "cycle/branch_keywords.h"
#include "cycle/model_operations.h"
#include "fake_composition_manager.h"
#include "fluids/boundary_conditions.h"
#include "fluids/well_composition.h"
#include "model/scanner.h"
#include "platform/platform.h"
#include "readers/solution_reader.h"
#include "support/test_support.h"
#include "util/text_utils.h"

namespace nx {
namespace {

using Strings = std::vector<std::string>;

Name name_of(const std::string& text) { return Name(test::view_of(text)); }

// The expected call texts below spell this handle out as 42, so the two must change together.
constexpr int32_t HANDLE = 42;

using Fractions = test::BoundarySlots;

using test::model_lines;

// Well W1 (tap 3001) served by branch B1, whose last solution names composition 42.
class WellComposition : public ::testing::Test {
protected:
    void SetUp() override { serve_well_by("B1"); }
    // The lists, tables and configuration are shared by the whole process, so they are emptied
    // here to keep one test's network from reaching the next.
    void TearDown() override {
        clear_network_lists();
        reset_model_operations();
        reset_branch_keywords();
        reset_solution_tables();
        config::reset();
    }
    // Rebuilds the network from nothing, so a test can call it again with another branch name. The
    // well finds its branch by name, while the solution is stored under branch number 1. It also
    // sets the model path back to the temporary directory.
    void serve_well_by(const std::string& branch) {
        clear_network_lists();
        reset_model_operations();
        reset_branch_keywords();
        reset_solution_tables();
        add_branch({name_of(branch), 1, 0, 0});
        add_well({name_of("W1"), WELL_KIND_SOURCE, 1, name_of(branch)});
        BranchSolution solved{};
        solved.composition_handle = HANDLE;
        set_branch_solution(1, solved);
        config::set_model_path(1, test::view_of(dir_.file("FIELD.NET")));
    }

    test::TempDir dir_;
    test::MessageRecorder messages_;
};

// The flag marks a pure component. The weights 16.0 and 30.0 differ slightly from the table's
// 16.0427 and 30.0696, so an exact comparison shows which source was used.
const test::FakeComposition METHANE_ETHANE = {{{"Methane", true, 16.0}, {"Ethane", true, 30.0}}};

// The calls a conversion of mole fractions makes, in order. Tests compare the whole list, so an
// extra, missing or reordered call fails them.
const Strings COMPONENT_QUERIES = {
    "MXRG_LOAD 42",
    "MXRG_GET_COMP_LOGS_1 42 30",
    "MXRG_GET_COMP_REALS_8 42 25",
    "MXRG_GET_COMP_STRINGS 42 51 72",
};

TEST_F(WellComposition, MoleFractionsComeBackAsMassFractions) {
    test::FakeCompositionManager manager(METHANE_ETHANE);
    Fractions given;
    given.moles[0] = 0.5;
    given.moles[1] = 0.5;
    for (int32_t i = 2; i < 50; ++i) given.masses[i] = 0.0;
    EXPECT_EQ(given.call(), 0);

    // Pure components take the table's single-precision weights, not the manager's.
    double methane = double(16.0427f), ethane = double(30.0696f);
    // Each mass fraction is weight times mole fraction over the sum of those products: 8.02135 /
    // (8.02135 + 15.0348) is about 0.3479. The manager's weights would give 16 / 46, about 0.3478,
    // which the wider tolerance further down would accept but this comparison does not.
    EXPECT_DOUBLE_EQ(given.masses[0], methane * 0.5 / (methane * 0.5 + ethane * 0.5));
    EXPECT_DOUBLE_EQ(given.masses[1], ethane * 0.5 / (methane * 0.5 + ethane * 0.5));
    EXPECT_NEAR(given.masses[0], 0.348, 5e-4);
    EXPECT_NEAR(given.masses[1], 0.652, 5e-4);
    for (int32_t i = 2; i < 50; ++i) EXPECT_EQ(given.masses[i], 0.0);
    // Mass fractions were not given on entry: no PVT table, no line.
    EXPECT_EQ(manager.calls(), COMPONENT_QUERIES);
    EXPECT_EQ(queued_model_line_count(), 0);

    // A later call without mole fractions leaves slot 19 alone.
    Fractions later;
    // A mass fraction of zero does not count as given. The manager's list keeps growing across
    // calls, so finding it unchanged afterwards shows that this call asked nothing.
    later.masses[0] = 0.0;
    EXPECT_EQ(later.call(), 0);
    EXPECT_EQ(manager.calls(), COMPONENT_QUERIES);
}

// In each row the sum of products is zero or there is nothing to sum, so no division may take
// place. The call still ends with status 0, having made the usual queries.
TEST_F(WellComposition, MassFractionsStayWhenNoneCanBeWorkedOut) {
    test::FakeComposition unknown = METHANE_ETHANE;
    unknown.answered_count = 0;  // the manager's answer to a handle it does not know
    test::FakeComposition two = METHANE_ETHANE;
    const struct {
        const char* why;
        test::FakeComposition composition;
        std::vector<std::pair<int, double>> moles;
    } rows[] = {
        {"no components", unknown, {{0, 0.5}, {1, 0.5}}},
        {"mole fractions only beyond the components", two, {{2, 0.5}, {49, 0.5}}},
        {"products that sum to zero", two, {{0, 30.0696f}, {1, -16.0427f}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        test::FakeCompositionManager manager(row.composition);
        Fractions given;
        for (const auto& [i, x] : row.moles) given.moles[i] = x;
        // Zeros make a stray write visible, and a NaN from dividing by zero would also fail the
        // comparison after the call.
        for (int32_t i = 0; i < 50; ++i) given.masses[i] = 0.0;
        EXPECT_EQ(given.call(), 0);
        for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(given.masses[i], 0.0) << i;
        EXPECT_EQ(manager.calls(), COMPONENT_QUERIES);
    }
}

TEST_F(WellComposition, MoreThanFiftyComponentsUseTheFirstFifty) {
    test::FakeComposition many;
    // These components are not flagged as pure, so the manager's own weights, 10 to 59, are the
    // ones expected in the result.
    for (int i = 0; i < 50; ++i) many.components.push_back({"C" + std::to_string(i + 1), false, 10.0 + i});
    // The manager reports more components than the fifty slots hold; the count has to be limited
    // before it is used as a loop bound.
    many.answered_count = 60;
    test::FakeCompositionManager manager(many);
    Fractions given;
    for (int32_t i = 0; i < 50; ++i) given.moles[i] = 0.02;
    EXPECT_EQ(given.call(), 0);
    double total = 0.0;
    // The weights 10 to 59 add up to 1725, so the total is 34.5 and the first fraction is 0.2 /
    // 34.5, about 0.0058.
    for (int32_t i = 0; i < 50; ++i) total += (10.0 + i) * 0.02;
    for (int32_t i = 0; i < 50; ++i) EXPECT_DOUBLE_EQ(given.masses[i], (10.0 + i) * 0.02 / total) << i;
}

TEST_F(WellComposition, MassFractionsDefineACompositionAndItsPvtTable) {
    test::FakeCompositionManager manager(METHANE_ETHANE);
    Fractions given;
    given.masses[0] = 0.25;
    given.masses[1] = 0.75;
    EXPECT_EQ(given.call(), 0);

    // With only mass fractions given, none of the component queries are made. The old composition
    // is loaded and read first, and the table is then requested for 555, the handle of the new
    // definition.
    EXPECT_EQ(manager.calls(),
              (Strings{"MXRG_LOAD 42", "MXRG_GETCOMPA 42 50 250", "MXRG_GET_COMP_INT 42 64", "MXRG_GET_COMP_INT 42 64",
                       "MXRG_GET_COMP_INT 42 67", "MXRG_DEFCOMPB 42", "MXRG_PVTFILE 555"}));
    // The definition goes back as it came, with B2 before B1, the unset values and the host's fractions.
    const test::FakeDefinition& d = manager.definition();
    EXPECT_EQ(d.capacity, 50);
    EXPECT_EQ(d.a1, 2);
    EXPECT_EQ(d.a2, 71);
    EXPECT_EQ(d.b2, 12);
    EXPECT_EQ(d.b1, 11);
    EXPECT_EQ(d.c, 13);
    EXPECT_EQ(d.e, 81);
    EXPECT_EQ(d.title, test::padded("FAKE FLUID", 250));
    for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(d.words[size_t(i)], 100 + i);
    // Each table starts with a different value, so two tables passed in the wrong order would show
    // up here.
    EXPECT_EQ(d.first_of_each_table, (std::vector<double>{1000.0, 2000.0, 3000.0, 4000.0, 5000.0, 6000.0}));
    EXPECT_EQ(d.unset, std::vector<double>(50, -1152921504606846976.0));
    EXPECT_EQ(d.mass_fractions[0], 0.25);
    EXPECT_EQ(d.mass_fractions[1], 0.75);
    EXPECT_EQ(d.settings, std::string(255, ' '));

    // The table of the new handle, on the grid, at the branch's file beside the model.
    const test::FakePvtFile& pvt = manager.pvt_file();
    std::string path = dir_.file("B1.PTT");
    EXPECT_EQ(pvt.handle, 555);
    EXPECT_EQ(pvt.path, test::padded(path, 250));
    EXPECT_EQ(pvt.pressure_points, 20);
    EXPECT_EQ(pvt.temperature_points, 20);
    EXPECT_EQ(pvt.pressures, std::vector<float>(PVT_PRESSURES, PVT_PRESSURES + 20));
    EXPECT_EQ(pvt.temperatures, std::vector<float>(PVT_TEMPERATURES, PVT_TEMPERATURES + 20));
    // The comparison with the library's own arrays would still pass if those arrays changed; these
    // literal end points pin the grid itself.
    EXPECT_EQ(pvt.pressures.front(), 100310.0f);
    EXPECT_EQ(pvt.pressures.back(), 200000336.0f);
    EXPECT_EQ(pvt.temperatures.front(), 222.04f);
    EXPECT_EQ(pvt.temperatures.back(), 538.71f);
    EXPECT_EQ(pvt.c, 13);
    EXPECT_EQ(pvt.settings, std::string(255, ' '));

    // The line names the file by its short path, right after the equals sign.
    FixedText<250> short_path;
    SHORT_PATH(test::view_of(path), short_path);
    // A blank short path would reduce the expected line to its bare ending, so the test stops here
    // instead of comparing against that.
    ASSERT_FALSE(short_path.is_blank());
    EXPECT_EQ(model_lines(), (Strings{" source name=W1 pvt =" + test::trimmed(short_path)}));
    EXPECT_EQ(queued_branch_line_count(), 0);
}

TEST_F(WellComposition, BothGivenDefineTheCompositionOfTheConvertedFractions) {
    test::FakeCompositionManager manager(METHANE_ETHANE);
    Fractions given;
    given.moles[0] = 0.5;
    given.moles[1] = 0.5;
    // This value makes the mass fractions count as given, but the conversion overwrites it before
    // the definition is built, which therefore receives 0.348 and not 0.9.
    given.masses[0] = 0.9;
    EXPECT_EQ(given.call(), 0);
    Strings expected = COMPONENT_QUERIES;
    for (const char* call :
         {"MXRG_LOAD 42", "MXRG_GETCOMPA 42 50 250", "MXRG_GET_COMP_INT 42 64", "MXRG_GET_COMP_INT 42 64",
          "MXRG_GET_COMP_INT 42 67", "MXRG_DEFCOMPB 42", "MXRG_PVTFILE 555"})
        expected.push_back(call);
    EXPECT_EQ(manager.calls(), expected);
    EXPECT_NEAR(manager.definition().mass_fractions[0], 0.348, 5e-4);
    EXPECT_EQ(model_lines().size(), 1u);
}

TEST_F(WellComposition, ModelPathWithoutDirectoryNamesTheFileAlone) {
    test::FakeCompositionManager manager(METHANE_ETHANE);
    config::set_model_path(1, "FIELD.NET");
    Fractions given;
    given.masses[0] = 1.0;
    EXPECT_EQ(given.call(), 0);
    EXPECT_EQ(manager.pvt_file().path, test::padded("B1.PTT", 250));
    // No such file beside the host: no short path, and the line ends at the equals sign.
    EXPECT_EQ(model_lines(), (Strings{" source name=W1 pvt ="}));
}

TEST_F(WellComposition, BranchNameOrPathThatWouldLeaveTheDirectoryWritesNoPvtTable) {
    const struct {
        std::string branch;
        std::string model_path;
    } rows[] = {
        {"..", ""},   {".", ""},
        {"a/b", ""},  {"a\\b", ""},
        {"C:B1", ""}, {"B1", std::string(246, 'd') + "/FIELD.NET"},  // the path would be cut inside the directory
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.branch);
        // This must come before the row's own model path is set, because it resets that path.
        serve_well_by(row.branch);
        if (!row.model_path.empty()) {
            std::string path = row.model_path;
            for (char& c : path)
                if (c == '/') c = platform::DIRECTORY_SEPARATOR;
            config::set_model_path(1, test::view_of(path));
        }
        messages_.clear();
        test::FakeCompositionManager manager(METHANE_ETHANE);
        Fractions given;
        given.masses[0] = 1.0;
        EXPECT_EQ(given.call(), 0);
        // The name and path are checked before the manager is contacted, so not even a load is
        // made. The call still reports status 0, and the single warning is the only trace.
        EXPECT_TRUE(manager.calls().empty());
        EXPECT_EQ(queued_model_line_count(), 0);
        ASSERT_EQ(messages_.messages().size(), 1u);
        EXPECT_EQ(messages_.messages()[0].text.rfind("WARNING : ", 0), 0u);
        EXPECT_EQ(messages_.messages()[0].code1, 9);
    }
}

TEST_F(WellComposition, NoConnectedBranchEndsNotDoneBeforeAnyStep) {
    test::FakeCompositionManager manager(METHANE_ETHANE);
    clear_network_lists();
    // Clearing the lists removed B1, and no branch called B9 is added, so the well's branch cannot
    // be found.
    add_well({name_of("W1"), WELL_KIND_SOURCE, 1, name_of("B9")});
    Fractions given;
    given.moles[0] = 1.0;
    given.masses[0] = 0.3;
    EXPECT_EQ(given.call(), 1);
    // Mole fractions were given too, so an unchanged 0.3 shows that the conversion did not run
    // either.
    EXPECT_EQ(given.masses[0], 0.3);
    EXPECT_TRUE(manager.calls().empty());
    EXPECT_EQ(queued_model_line_count(), 0);
}

}  // namespace
}  // namespace nx
