// The stand-in composition manager through its calling forms, as the coupling calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fluids/mixreg.h"
#include "support/test_support.h"

namespace nx {
namespace {

// Holds one call of the error handler. The text is copied into strings of its own, so a record
// stays readable after the handler has returned.
struct HandledError {
    std::string routine;
    int32_t code, severity;
    std::string first_line;
};
// Shared by the handler, which appends to it, and the tests, which read it. SetUp empties it, so
// one test never sees the errors of another.
std::vector<HandledError> handled;

// The handler is a plain function that takes its texts as pointer and length, so it leaves its
// result in the global list above.
void MXRG_CALL record_error(const char* routine, int32_t routine_len, int32_t* code, int32_t* severity, const char*,
                            int32_t, const char* lines, int32_t line_len, int32_t* line_count, const char*, int32_t) {
    // With a line count of zero the text pointer is not read and the first line stays empty.
    // Otherwise exactly line_len characters are taken, with no search for a terminator.
    std::string first = *line_count >= 1 ? std::string(lines, static_cast<size_t>(line_len)) : std::string();
    handled.push_back({std::string(routine, static_cast<size_t>(routine_len)), *code, *severity, first});
}

// The coupling's component table: the pure components the catalogue may name.
const std::map<std::string, double> COMPONENT_WEIGHTS = {
    {"Nitrogen", 28.0134}, {"H2S", 34.0758},     {"Carbon Dioxide", 44.0099}, {"Methane", 16.0427},
    {"Ethane", 30.0696},   {"Propane", 44.0965}, {"Isobutane", 58.1234},      {"Butane", 58.1234},
    {"Pentane", 72.1503},  {"Hexane", 86.1772},
};

struct Components {
    int32_t count = -1;
    std::vector<std::string> names;
    std::vector<double> fractions, weights;
    std::vector<int8_t> flags;
};

// Reads one composition property by property: 51 gives the names, 32 the mole fractions, 25 the
// molar weights and 30 the flags. The names call sets the count, and the other three must report
// the same one.
Components components_of(int32_t handle) {
    Components c;
    int32_t p51 = 51, p32 = 32, p25 = 25, p30 = 30, n = -1;
    // Filled with 'x' rather than blanks, so a field that was not padded to its full length keeps
    // its x's and the name read from it matches nothing.
    std::vector<char> names(MXRG_MAX_COMPONENTS * MXRG_NAME_LENGTH, 'x');
    // These calls are given no capacity, so the arrays must have room for the largest component
    // count.
    double fractions[MXRG_MAX_COMPONENTS], weights[MXRG_MAX_COMPONENTS];
    int8_t flags[MXRG_MAX_COMPONENTS];
    MXRG_GET_COMP_STRINGS(&handle, &p51, names.data(), MXRG_NAME_LENGTH, &c.count);
    MXRG_GET_COMP_REALS_8(&handle, &p32, fractions, &n);
    EXPECT_EQ(n, c.count);
    MXRG_GET_COMP_REALS_8(&handle, &p25, weights, &n);
    EXPECT_EQ(n, c.count);
    MXRG_GET_COMP_LOGS_1(&handle, &p30, flags, &n);
    EXPECT_EQ(n, c.count);
    for (int32_t i = 0; i < c.count; ++i) {
        // The names lie back to back without terminators, so field i starts at i times the field
        // length: with 72 characters, the third name starts at 144.
        std::string field(names.data() + i * MXRG_NAME_LENGTH, MXRG_NAME_LENGTH);
        // For an all-blank field find_last_not_of returns npos, and adding 1 wraps it to 0, which
        // gives an empty name.
        c.names.push_back(field.substr(0, field.find_last_not_of(' ') + 1));
        EXPECT_EQ(field.find_last_not_of(' ') + 1, c.names.back().size());  // blank-padded to 72
        c.fractions.push_back(fractions[i]);
        c.weights.push_back(weights[i]);
        c.flags.push_back(flags[i]);
    }
    return c;
}

class StandinMixreg : public ::testing::Test {
protected:
    void SetUp() override {
        handled.clear();
        // Installed before each test body, so that even the first failing call of a test is
        // recorded.
        MXRG_ERR_INIT(record_error);
    }
};

TEST_F(StandinMixreg, CatalogueFluidsListTheirComponents) {
    for (int32_t handle : {1, 2, 3}) {
        SCOPED_TRACE(handle);
        MXRG_LOAD(&handle);
        Components c = components_of(handle);
        // This also stops the test if the count was never written, since it starts at -1.
        ASSERT_GE(c.count, 3);
        double total = 0.0;
        int pseudo = 0;
        for (int32_t i = 0; i < c.count; ++i) {
            SCOPED_TRACE(c.names[i]);
            total += c.fractions[i];
            // Any other value must stop the test here: a true stored as 1 would otherwise be taken
            // for a pseudo-component below.
            ASSERT_TRUE(c.flags[i] == -1 || c.flags[i] == 0);  // true is all bits set
            if (c.flags[i] == -1) {
                // Must hold before the next line, because at() throws for a name that is not in
                // the table.
                ASSERT_EQ(COMPONENT_WEIGHTS.count(c.names[i]), 1u);
                EXPECT_DOUBLE_EQ(c.weights[i], COMPONENT_WEIGHTS.at(c.names[i]));
            } else {
                ++pseudo;
                EXPECT_EQ(COMPONENT_WEIGHTS.count(c.names[i]), 0u);
                // Pseudo-components have to be heavier than anything in the table, whose heaviest
                // entry is hexane at 86.1772.
                EXPECT_GT(c.weights[i], 100.0);
            }
        }
        EXPECT_NEAR(total, 1.0, 1e-12);
        // Property 64 is the component count as a single integer. It starts at -1, so a call that
        // writes nothing cannot pass.
        int32_t p64 = 64, count = -1;
        MXRG_GET_COMP_INT(&handle, &p64, &count);
        EXPECT_EQ(count, c.count);
        if (handle == 2) {
            for (const char* name : {"Carbon Dioxide", "H2S", "Nitrogen"})
                EXPECT_NE(std::find(c.names.begin(), c.names.end(), name), c.names.end()) << name;
        }
        // Checks both directions: handle 3 must have at least one pseudo-component, and handles 1
        // and 2 must have none.
        EXPECT_EQ(pseudo > 0, handle == 3);  // only the oil has pseudo-components
    }
    EXPECT_TRUE(handled.empty());
}

// The calls the coupling makes to define a composition with new mass fractions.
int32_t define(int32_t base, const std::vector<double>& mass_fractions) {
    // The base composition is read into local arrays, its mass fractions are swapped for the new
    // ones, and the rest goes back to define a fluid. An empty vector means the base keeps its own
    // mass fractions. The handle goes in as the base and comes back as the defined fluid.
    int32_t capacity = 50, a1 = 0, a2 = 0, f[13], e = 0, b1 = 0, b2 = 0, c = 0, handle = base;
    char t[250], s[255];
    // Each row has room for the 50 components announced as capacity. Row 3 holds the mass
    // fractions, and mass starts at zero so that entries beyond the given ones stay 0.
    double d[7][50], unset[50], mass[50] = {};
    MXRG_GETCOMPA(&base, &capacity, &a1, &a2, t, 250, f, d[0], d[1], d[2], d[3], d[4], d[5], d[6], &e);
    int32_t p64 = 64, p67 = 67;
    MXRG_GET_COMP_INT(&base, &p64, &b1);
    MXRG_GET_COMP_INT(&base, &p64, &b2);
    MXRG_GET_COMP_INT(&base, &p67, &c);
    // This array is passed in the place where row 6 from MXRG_GETCOMPA would otherwise go, so all
    // 50 entries are filled.
    for (double& u : unset) u = -1152921504606846976.0;
    for (size_t i = 0; i < mass_fractions.size() && i < 50; ++i) mass[i] = mass_fractions[i];
    if (mass_fractions.empty())
        for (int32_t i = 0; i < a1; ++i) mass[i] = d[3][i];  // its own mass fractions
    // The text goes over with its length, 255, and no terminator, so it is blank-filled first.
    std::fill(s, s + 255, ' ');
    MXRG_DEFCOMPB(&capacity, &a1, &a2, &b2, &b1, t, 250, f, d[0], d[1], d[2], d[3], d[4], d[5], unset, mass, &handle,
                  &c, s, 255, &e);
    return handle;
}

TEST_F(StandinMixreg, DefcompbRoundTripsGetcompa) {
    for (int32_t base : {1, 2, 3}) {
        SCOPED_TRACE(base);
        Components original = components_of(base);
        int32_t same = define(base, {});
        // A newly defined fluid gets a handle of 101 or more, clear of the catalogue's 1 to 3 and
        // of the 0 that a failed definition gives.
        ASSERT_GE(same, 101);
        Components copy = components_of(same);
        EXPECT_EQ(copy.names, original.names);
        EXPECT_EQ(copy.flags, original.flags);
        EXPECT_EQ(copy.weights, original.weights);
        // Names, flags and weights must come back exactly, but the fractions went in by mass and
        // are read by mole, so rounding is allowed for.
        for (int32_t i = 0; i < original.count; ++i) EXPECT_NEAR(copy.fractions[i], original.fractions[i], 1e-12);

        // New mass fractions: equal masses of every component.
        std::vector<double> equal(static_cast<size_t>(original.count), 1.0 / original.count);
        int32_t changed = define(base, equal);
        ASSERT_GE(changed, 101);
        EXPECT_NE(changed, same);
        double moles = 0.0;
        // Sums mass over molar weight, the moles in one unit of mass. Each expected mole fraction
        // is its own share of that sum: with just two components of weights 16 and 44 at equal
        // masses, 0.03125 and 0.01136 give 0.733 and 0.267.
        for (double w : original.weights) moles += (1.0 / original.count) / w;
        Components result = components_of(changed);
        for (int32_t i = 0; i < original.count; ++i)
            EXPECT_NEAR(result.fractions[i], (1.0 / original.count) / original.weights[i] / moles, 1e-12);

        // The same fluid defined again keeps its handle.
        EXPECT_EQ(define(base, equal), changed);
        // Redefining the derived fluid from its own mass fractions must also find the existing
        // entry, despite the trip from mole to mass and back.
        EXPECT_EQ(define(changed, {}), changed);
    }
    EXPECT_TRUE(handled.empty());
}

TEST_F(StandinMixreg, ErrorsReachTheHandlerAndGiveNoComponents) {
    int32_t count = 0;
    // One failing call with the routine name the handler must receive. nothing_given runs after
    // the call and checks that the output was cleared, or returns true where there is no output to
    // check.
    struct Case {
        const char* why;
        const char* routine;
        std::function<void()> call;
        std::function<bool()> nothing_given;
    };
    int32_t known = 2, unknown = 999, zero = 0, p32 = 32, p33 = 33, p51 = 51, p50 = 50, p30 = 30, p31 = 31, p99 = 99;
    double values[50];
    char names[50 * 72];
    int8_t flags[50];
    // Both start non-zero, so the later checks for 0 prove that the failing call wrote them.
    int32_t value = 5, a1 = 7;
    // A capacity of 2 is too small for handle 2, which has at least nitrogen, H2S and carbon
    // dioxide.
    int32_t small = 2, capacity = 50, a2, f[13] = {}, e, handle = 2, c = 0, option = 99, n20 = 20;
    char t[250] = {}, s[255] = {};
    double d[7][50] = {}, mass[50] = {};
    float grid[20];
    // Twenty rising values, 300 to 319, serve as both pressures and temperatures in the cases that
    // must fail before a table is written.
    for (int i = 0; i < 20; ++i) grid[i] = 300.0f + i;
    std::string nowhere = test::padded("/no/such/folder/X.PTT", 250);
    // The lambdas capture the locals by reference and run in this order, so each call resets what
    // it checks: count is set to 9 first, and a 0 left by the case before cannot pass.
    const std::vector<Case> cases = {
        {"an unknown handle", "MXRG_GET_COMP_REALS_8",
         [&] { count = 9, MXRG_GET_COMP_REALS_8(&unknown, &p32, values, &count); }, [&] { return count == 0; }},
        {"handle 0", "MXRG_GET_COMP_REALS_8", [&] { count = 9, MXRG_GET_COMP_REALS_8(&zero, &p32, values, &count); },
         [&] { return count == 0; }},
        {"an unknown real property", "MXRG_GET_COMP_REALS_8",
         [&] { count = 9, MXRG_GET_COMP_REALS_8(&known, &p33, values, &count); }, [&] { return count == 0; }},
        {"names of an unknown handle", "MXRG_GET_COMP_STRINGS",
         [&] { count = 9, MXRG_GET_COMP_STRINGS(&unknown, &p51, names, 72, &count); }, [&] { return count == 0; }},
        {"an unknown text property", "MXRG_GET_COMP_STRINGS",
         [&] { count = 9, MXRG_GET_COMP_STRINGS(&known, &p50, names, 72, &count); }, [&] { return count == 0; }},
        {"an unknown logical property", "MXRG_GET_COMP_LOGS_1",
         [&] { count = 9, MXRG_GET_COMP_LOGS_1(&known, &p31, flags, &count); }, [&] { return count == 0; }},
        {"flags of an unknown handle", "MXRG_GET_COMP_LOGS_1",
         [&] { count = 9, MXRG_GET_COMP_LOGS_1(&unknown, &p30, flags, &count); }, [&] { return count == 0; }},
        {"an unknown integer property", "MXRG_GET_COMP_INT", [&] { MXRG_GET_COMP_INT(&known, &p99, &value); },
         [&] { return value == 0; }},
        {"loading an unknown handle", "MXRG_LOAD", [&] { MXRG_LOAD(&unknown); }, [] { return true; }},
        {"a capacity below the component count", "MXRG_GETCOMPA",
         [&] { MXRG_GETCOMPA(&known, &small, &a1, &a2, t, 250, f, d[0], d[1], d[2], d[3], d[4], d[5], d[6], &e); },
         [&] { return a1 == 0; }},
        {"a definition for a capacity below its count", "MXRG_DEFCOMPB",
         [&] {
             // Reads a valid composition at full capacity first, so that the small capacity in the
             // next call is the only thing wrong. This call must not raise an error itself, as
             // exactly one is expected.
             MXRG_GETCOMPA(&known, &capacity, &a1, &a2, t, 250, f, d[0], d[1], d[2], d[3], d[4], d[5], d[6], &e);
             handle = 2;
             MXRG_DEFCOMPB(&small, &a1, &a2, &a1, &a1, t, 250, f, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[3],
                           &handle, &c, s, 255, &e);
         },
         [&] { return handle == 0; }},
        {"a definition that does not come from MXRG_GETCOMPA", "MXRG_DEFCOMPB",
         [&] {
             // Thirteen zeros stand in for the integers that MXRG_GETCOMPA would have filled.
             int32_t made_up[13] = {}, six = 6;
             handle = 2;
             MXRG_DEFCOMPB(&capacity, &six, &six, &six, &six, t, 250, made_up, d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                           d[3], &handle, &c, s, 255, &e);
         },
         [&] { return handle == 0; }},
        {"a negative mass fraction", "MXRG_DEFCOMPB",
         [&] {
             MXRG_GETCOMPA(&known, &capacity, &a1, &a2, t, 250, f, d[0], d[1], d[2], d[3], d[4], d[5], d[6], &e);
             // Works on a copy, so row 3 keeps the valid mass fractions and only the copy gets the
             // negative one.
             for (int i = 0; i < 50; ++i) mass[i] = d[3][i];
             mass[0] = -0.1;
             handle = 2;
             MXRG_DEFCOMPB(&capacity, &a1, &a2, &a1, &a1, t, 250, f, d[0], d[1], d[2], d[3], d[4], d[5], d[6], mass,
                           &handle, &c, s, 255, &e);
         },
         [&] { return handle == 0; }},
        {"a PVT table of an unknown handle", "MXRG_PVTFILE",
         [&] {
             std::string path = test::padded("X.PTT", 250);
             MXRG_PVTFILE(&unknown, path.data(), 250, &n20, &n20, grid, grid, s, 255, &c, &e);
         },
         [] { return !test::exists("X.PTT"); }},
        {"a PVT table that cannot be written", "MXRG_PVTFILE",
         [&] { MXRG_PVTFILE(&known, nowhere.data(), 250, &n20, &n20, grid, grid, s, 255, &c, &e); },
         [] { return true; }},
        {"an unknown option", "MXRG_SETMXRGA", [&] { MXRG_SETMXRGA(&option, &value); }, [] { return true; }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.why);
        handled.clear();
        each.call();
        // Exactly one report per failing call. The check also guards the indexing of handled[0]
        // below.
        ASSERT_EQ(handled.size(), 1u);
        EXPECT_EQ(handled[0].routine, each.routine);
        EXPECT_GT(handled[0].severity, 3);
        EXPECT_GT(handled[0].code, 0);
        // Compares only the first 11 characters, the length of the prefix, so the rest of the
        // message is free to vary.
        EXPECT_EQ(handled[0].first_line.compare(0, 11, "MXRG_ERROR:"), 0) << handled[0].first_line;
        EXPECT_TRUE(each.nothing_given());
    }
}

TEST_F(StandinMixreg, PvtFileHoldsTheGasDensityOnTheGrid) {
    // The coupling's grid.
    float pressures[20] = {100310,   170230,   299920,   449880,   690020,    1000080,  1380050,
                           2000160,  3099530,  4499840,  6900230,  9999760,   13790330, 19999530,
                           31029770, 45000460, 68949632, 99999672, 137900288, 200000336};
    float temperatures[20] = {222.04f, 238.71f, 255.37f, 273.15f, 288.71f, 305.37f, 322.04f, 338.71f, 355.37f, 373.15f,
                              388.71f, 405.37f, 422.04f, 438.71f, 455.37f, 472.04f, 488.71f, 505.37f, 522.04f, 538.71f};
    test::TempDir dir;
    std::string file = dir.file("W1.PTT");
    std::string path = test::padded(file, 250), s(255, ' ');
    int32_t handle = 1, n20 = 20, c = 1, e = 0;
    MXRG_PVTFILE(&handle, path.data(), 250, &n20, &n20, pressures, temperatures, s.data(), 255, &c, &e);
    ASSERT_TRUE(handled.empty());

    std::istringstream in(test::read_file(file));
    std::string line;
    std::vector<std::vector<double>> rows;
    bool handle_line = false;
    while (std::getline(in, line)) {
        // getline splits at the line feed only, so a carriage return before it would spoil the
        // comparison with "HANDLE 1".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        handle_line = handle_line || line == "HANDLE 1";
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v) row.push_back(v);
        // Keeps only lines read to their end as exactly four numbers: pressure, temperature, Z and
        // density. Headings and other lines drop out.
        if (fields.eof() && row.size() == 4) rows.push_back(row);
    }
    EXPECT_TRUE(handle_line);
    // 20 pressures times 20 temperatures. The row indexing below relies on this count.
    ASSERT_EQ(rows.size(), 400u);
    // At the lowest pressure the gas is nearly ideal: p M / (R T), M from the lean gas's light ends.
    double molar_mass = 0.0;
    Components lean = components_of(1);
    // Weights are in g/mol, so dividing by 1000 gives the mean molar mass in the kg/mol that the
    // gas law below needs.
    for (int32_t i = 0; i < lean.count; ++i) molar_mass += lean.fractions[i] * lean.weights[i] / 1000.0;
    // Row 4 is the first pressure with the fifth temperature, 288.71 K. A molar mass of 0.018
    // kg/mol would give about 0.75 kg/m3.
    double ideal = 100310.0 * molar_mass / (8.314462618 * 288.71);
    EXPECT_NEAR(rows[4][3], ideal, ideal * 0.01);
    for (size_t i = 0; i < 20; ++i)
        for (size_t j = 0; j < 20; ++j) {
            // Temperature varies fastest: pressure index 2 with temperature index 5 is row 45.
            const std::vector<double>& row = rows[i * 20 + j];
            SCOPED_TRACE("p " + std::to_string(row[0]) + " T " + std::to_string(row[1]));
            // The grid was passed as floats, so the values read as doubles are narrowed before
            // comparing.
            EXPECT_FLOAT_EQ(static_cast<float>(row[0]), pressures[i]);
            EXPECT_FLOAT_EQ(static_cast<float>(row[1]), temperatures[j]);
            EXPECT_GT(row[2], 0.2);  // Z
            EXPECT_LT(row[2], 5.0);
            if (i > 0) {
                // The same temperature at the next lower pressure lies 20 rows back, which the
                // first pressure does not have.
                EXPECT_GT(row[3], rows[(i - 1) * 20 + j][3]);  // denser at a higher pressure
            }
            if (j > 0) {
                // The row just before is the next cooler one. For j = 0 it would belong to another
                // pressure, hence the guard.
                EXPECT_LT(row[3], rows[i * 20 + j - 1][3]);  // lighter when warmer
            }
        }
}

}  // namespace
}  // namespace nx
