// NXGET: the solved state of a tap in SI units, from the solution and profile
// tables and the composition manager.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "fluids/composition_manager.h"
#include "fluids/composition_table.h"
#include "fluids/results.h"
#include "model/scanner.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"

namespace nx {
namespace {

// What the host passed in every slot; a slot NXGET leaves alone keeps it.
constexpr double PASSED = -12345.5;

// The host's slots 2 to 23 and the two tables of 50, each one entry longer to
// catch a write past them.
struct HostSlots {
    int32_t tap_id = 0;
    double values[22];
    double mass_fractions[51];
    double mole_fractions[51];
    int32_t status = -7;

    explicit HostSlots(int32_t id) : tap_id(id) {
        for (double& v : values) v = PASSED;
        for (double& v : mass_fractions) v = PASSED;
        for (double& v : mole_fractions) v = PASSED;
    }
    HostSlots(const HostSlots&) = delete;

    double& slot(int n) { return values[n - 2]; }  // slots 2 to 23
    ResultArguments arguments() {
        double* v = values;
        return {&tap_id, &v[0],  &v[1],  &v[2],  &v[3],  &v[4],          &v[5],          &v[6],  &v[7],
                &v[8],   &v[9],  &v[10], &v[11], &v[12], &v[13],         &v[14],         &v[15], &v[16],
                &v[17],  &v[18], &v[19], &v[20], &v[21], mass_fractions, mole_fractions, &status};
    }
    void get() { get_tap_state(arguments()); }
};

uint64_t bits_of(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A composition the query double answers with in place of the composition manager.
struct ScriptedComposition {
    int32_t count;
    const char* names[60];
    double mole_fractions[60];
    int8_t pure[60];
    double weights[60];
};

// Records each query as "L<handle>" (load) or "<kind><handle>:<property>" (R
// reals, S names, F flags), and passes it on to the composition manager unless
// a composition is scripted.
struct QueryDouble {
    static std::string calls;
    static const ScriptedComposition* script;

    static void note(const char* kind, int32_t handle, int32_t property) {
        calls += (calls.empty() ? "" : " ") + std::string(kind) + std::to_string(handle);
        if (property != 0) calls += ":" + std::to_string(property);
    }
    static int32_t scripted_count() { return script->count; }
    static int32_t written() { return script->count < 50 ? script->count : 50; }

    static void MXRG_CALL load(int32_t* handle) {
        note("L", *handle, 0);
        if (script == nullptr) native_composition_manager().load(handle);
    }
    static void MXRG_CALL reals(int32_t* handle, int32_t* property, double* values, int32_t* count) {
        note("R", *handle, *property);
        if (script == nullptr) return native_composition_manager().get_reals(handle, property, values, count);
        const double* from = *property == PROPERTY_MOLE_FRACTIONS ? script->mole_fractions : script->weights;
        for (int32_t i = 0; i < written(); ++i) values[i] = from[i];
        *count = scripted_count();
    }
    static void MXRG_CALL strings(int32_t* handle, int32_t* property, char* names, int32_t length, int32_t* count) {
        note("S", *handle, *property);
        if (script == nullptr) return native_composition_manager().get_strings(handle, property, names, length, count);
        for (int32_t i = 0; i < written(); ++i) {
            std::memset(names + i * length, ' ', size_t(length));
            std::memcpy(names + i * length, script->names[i], std::strlen(script->names[i]));
        }
        *count = scripted_count();
    }
    static void MXRG_CALL logicals(int32_t* handle, int32_t* property, int8_t* flags, int32_t* count) {
        note("F", *handle, *property);
        if (script == nullptr) return native_composition_manager().get_flags(handle, property, flags, count);
        for (int32_t i = 0; i < written(); ++i) flags[i] = script->pure[i];
        *count = scripted_count();
    }
};
std::string QueryDouble::calls;
const ScriptedComposition* QueryDouble::script = nullptr;

// The queries go to the double; the rest of the manager's calls stay its own.
CompositionManagerCalls query_double() {
    CompositionManagerCalls calls = native_composition_manager();
    calls.load = QueryDouble::load;
    calls.get_reals = QueryDouble::reals;
    calls.get_strings = QueryDouble::strings;
    calls.get_flags = QueryDouble::logicals;
    return calls;
}

// Handles of the stand-in composition manager's built-in fluids.
constexpr int32_t LEAN_GAS = 1;
constexpr int32_t SOUR_GAS = 2;

// Nodes 1 W1, 2 M1, 3 SEP, 4 LONE (on no branch), 5 W2. Branches 1 BW1 (W1 to
// M1, lean gas), 2 EXPORT (M1 to SEP, sour gas), 3 BW2 (W2 to M1, a handle the
// manager does not know). Wells 1 W1 (source on BW1), 2 SEP (sink on EXPORT),
// 3 W9 (a source on no branch).
class Results : public ::testing::Test {
protected:
    void SetUp() override {
        clear_network_lists();
        for (const char* name : {"W1", "M1", "SEP", "LONE", "W2"}) add_node({name_of(name), 1});
        add_branch({name_of("BW1"), 1, 1, 2});
        add_branch({name_of("EXPORT"), 1, 2, 3});
        add_branch({name_of("BW2"), 1, 5, 2});
        add_well({name_of("W1"), WELL_KIND_SOURCE, 1, name_of("BW1")});
        add_well({name_of("SEP"), WELL_KIND_SINK, 1, name_of("EXPORT")});
        add_well({name_of("W9"), WELL_KIND_SOURCE, 1, name_of("GONE")});

        const int32_t handles[] = {LEAN_GAS, SOUR_GAS, 0};
        for (int32_t b = 1; b <= 3; ++b) {
            BranchSolution solution{};
            BranchProfile profile{};
            for (int32_t side : {BRANCH_INLET, BRANCH_OUTLET}) {
                solution.end(side) = end_solution(b, side);
                profile.end(side) = end_profile(b, side);
            }
            solution.composition_handle = handles[b - 1];
            set_branch_solution(b, solution);
            set_branch_profile(b, profile);
        }
        for (int32_t k = 1; k <= 5; ++k) set_node_solution(k, node(k));

        QueryDouble::calls.clear();
        QueryDouble::script = nullptr;
        set_composition_manager(query_double());
    }
    void TearDown() override {
        reset_composition_manager();
        QueryDouble::script = nullptr;
        clear_network_lists();
        reset_solution_tables();
        reset_profile_table();
    }

    static Name name_of(const char* text) { return Name(TextView(text, int32_t(std::strlen(text)))); }

    // Solved values that differ at every branch, end and field, and are round
    // in SI: at branch b's end s, with u = 10 b + s, u sm3/s of oil, u / 10 of
    // water, 10 u of gas, u / 100 kg/s and u degrees C. In the file's units
    // 1 sm3/s of oil or water is 543456 bbl/d (86400 x 6.29), 1 sm3/s of gas
    // 3051216 scf/d (86400 x 35.315), 1 kg/s 2.2 lb/s, and u C is 32 + 1.8 u F.
    static BranchEndSolution end_solution(int32_t branch, int32_t side) {
        const float u = float(10 * branch + side);
        const float base = float(1000 * branch + 100 * side);
        BranchEndSolution end{u * 543456.0f, u * 54345.6f, u * 30512160.0f, u * 0.022f, 32.0f + 1.8f * u, {}};
        for (int32_t p = 1; p <= FLUID_PROPERTY_COUNT; ++p) end.property(p) = base / 1000.0f + float(p) / 1000.0f;
        return end;
    }
    static double u_of(int32_t branch, int32_t side) { return 10.0 * branch + side; }
    static ProfileEnd end_profile(int32_t branch, int32_t side) {
        float base = float(10 * branch + side);
        return {base + 0.1f, base + 0.2f, base + 0.3f, base + 0.4f, base + 0.5f,
                base + 0.6f, base + 0.7f, base + 0.8f, base + 0.9f};
    }
    // Node k: k bar (14.5038 psi), k sm3/s of oil, k / 10 of water, 10 k of gas.
    static NodeSolution node(int32_t k) {
        const float n = float(k);
        return {n * 14.5038f, n * 543456.0f, n * 54345.6f, n * 30512160.0f};
    }
    static void set_gas_at_outlet(int32_t branch, float gas_rate, float gas_density) {
        BranchSolution solution = branch_solution(branch);
        solution.end(BRANCH_OUTLET).gas_rate = gas_rate;
        set_branch_solution(branch, solution);
        BranchProfile profile = branch_profile(branch);
        profile.end(BRANCH_OUTLET).density_a = gas_density;
        set_branch_profile(branch, profile);
    }
};

// Close to the round SI value: each conversion rounds a few times in single precision.
void expect_si(double actual, double expected) { EXPECT_NEAR(actual, expected, 1e-6 * std::fabs(expected)); }

// Methane and ethane only: none of the three contaminants among the components.
const ScriptedComposition METHANE_ETHANE = {2, {"Methane", "Ethane"}, {0.5, 0.5}, {-1, -1}, {16.0, 30.0}};

TEST_F(Results, BranchAndWellTapsReportTheirEndOfTheBranch) {
    QueryDouble::script = &METHANE_ETHANE;
    const struct {
        int32_t id;
        int32_t branch, side, node;
    } rows[] = {
        {1001, 1, BRANCH_INLET, 1},
        {2001, 1, BRANCH_OUTLET, 2},
        {1002, 2, BRANCH_INLET, 2},
        {2002, 2, BRANCH_OUTLET, 3},
        {3001, 1, BRANCH_INLET, 1},   // a source: the inlet of its branch and the start
                                      // node
        {3002, 2, BRANCH_OUTLET, 3},  // a sink: the outlet of its branch and the end node
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        HostSlots slots(row.id);
        slots.get();
        ASSERT_EQ(slots.status, 0);
        const BranchEndSolution end = end_solution(row.branch, row.side);
        const ProfileEnd profile = end_profile(row.branch, row.side);
        const double u = u_of(row.branch, row.side);
        expect_si(slots.slot(2), 100000.0 * row.node);
        expect_si(slots.slot(3), u + 273.15);
        expect_si(slots.slot(4), 10.0 * u);
        expect_si(slots.slot(5), u);
        expect_si(slots.slot(6), u / 10.0);
        const float profile_order[] = {profile.density_a, profile.density_b,     profile.density_c,
                                       profile.gas_rate,  profile.liquid_rate_a, profile.liquid_rate_b,
                                       profile.density_d, profile.density_e,     profile.density_f};
        for (int n = 7; n <= 15; ++n) EXPECT_EQ(slots.slot(n), double(profile_order[n - 7])) << "slot " << n;
        EXPECT_EQ(slots.slot(16), double(end.property(7)));
        // The composition names no contaminant: the solution's contents stand
        // by volume, and the caller's values by mass.
        EXPECT_EQ(slots.slot(17), PASSED);
        EXPECT_EQ(slots.slot(18), PASSED);
        EXPECT_EQ(slots.slot(19), PASSED);
        EXPECT_EQ(slots.slot(20), double(end.property(5)));
        EXPECT_EQ(slots.slot(21), double(end.property(4)));
        EXPECT_EQ(slots.slot(22), double(end.property(6)));
        expect_si(slots.slot(23), u / 100.0);
    }
}

// A branch line without start= or end= leaves its ends without a node, and so
// without a pressure: slot 2 stays as it was, the rest is reported.
TEST_F(Results, BranchEndWithoutNodeHasNoPressure) {
    QueryDouble::script = &METHANE_ETHANE;
    const int32_t open = add_branch({name_of("OPEN"), 1, 0, 0});
    BranchSolution solution{};
    solution.end(BRANCH_OUTLET) = end_solution(open, BRANCH_OUTLET);
    set_branch_solution(open, solution);
    for (int32_t id : {1000 + open, 2000 + open}) {
        SCOPED_TRACE(id);
        HostSlots slots(id);
        slots.get();
        EXPECT_EQ(slots.status, 0);
        EXPECT_EQ(slots.slot(2), PASSED);
    }
    HostSlots slots(2000 + open);
    slots.get();
    expect_si(slots.slot(23), u_of(open, BRANCH_OUTLET) / 100.0);
}

// Field units to SI in single precision: each step rounds to a float before
// the result widens. The expected bits were computed natively; arithmetic that
// keeps extended precision (x87) differs in all but the exact rows.
TEST_F(Results, UnitsConvertInSinglePrecisionBitForBit) {
    const struct {
        float psi, fahrenheit, scf_per_day, oil_bbl_per_day, water_bbl_per_day, pounds_per_second;
        uint64_t pascals, kelvins, gas, oil, water, kilograms;
    } rows[] = {
        // 14.5038 psi is 100000 Pa; 32 F is the single-precision 273.15 K.
        {14.5038f, 32.0f, 1.0e6f, 1234.5f, 86.0f, 2.2f,  //
         0x40f86a0000000000, 0x4071126660000000, 0x3fd4f9a9a0000000, 0x3f629bd580000000, 0x3f24bddee0000000,
         0x3ff0000000000000},
        // 60 F is 288.705536 K (x87: 288.70554986412145).
        {1234.567f, 60.0f, 70.6e6f, 5000.0f, 10000.0f, 55.5f,  //
         0x41603c4300000000, 0x40720b49e0000000, 0x40372368c0000000, 0x3f82d7a5a0000000, 0x3f92d7a5a0000000,
         0x40393a2e80000000},
        {3.3f, 151.3f, 123456.7f, 86.0f, 1234.5f, 123.4f,  //
         0x40d6382a20000000, 0x407536d820000000, 0x3fa4b75de0000000, 0x3f24bddee0000000, 0x3f629bd580000000,
         0x404c0ba2e0000000},
        {435.8f, -17.77f, 6.1e7f, 10000.0f, 0.0f, 1.0f,  //
         0x4146ec9ce0000000, 0x406eb00000000000, 0x4033fdf5a0000000, 0x3f92d7a5a0000000, 0x0000000000000000,
         0x3fdd1745c0000000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.psi);
        NodeSolution end_node = node(2);
        end_node.pressure = row.psi;
        set_node_solution(2, end_node);
        BranchSolution solution = branch_solution(1);
        BranchEndSolution& end = solution.end(BRANCH_OUTLET);
        end.temperature = row.fahrenheit;
        end.gas_rate = row.scf_per_day;
        end.oil_rate = row.oil_bbl_per_day;
        end.water_rate = row.water_bbl_per_day;
        end.mass_rate = row.pounds_per_second;
        set_branch_solution(1, solution);

        HostSlots slots(2001);
        slots.get();
        ASSERT_EQ(slots.status, 0);
        EXPECT_EQ(bits_of(slots.slot(2)), row.pascals) << slots.slot(2);
        EXPECT_EQ(bits_of(slots.slot(3)), row.kelvins) << slots.slot(3);
        EXPECT_EQ(bits_of(slots.slot(4)), row.gas) << slots.slot(4);
        EXPECT_EQ(bits_of(slots.slot(5)), row.oil) << slots.slot(5);
        EXPECT_EQ(bits_of(slots.slot(6)), row.water) << slots.slot(6);
        EXPECT_EQ(bits_of(slots.slot(23)), row.kilograms) << slots.slot(23);
        EXPECT_NEAR(slots.slot(3), (row.fahrenheit - 32.0) / 1.8 + 273.15, 1e-4);
    }
}

TEST_F(Results, NodeTapReportsPressureAndRatesAndLeavesTheBranchSlots) {
    HostSlots slots(4002);  // M1
    slots.get();
    ASSERT_EQ(slots.status, 0);
    expect_si(slots.slot(2), 200000.0);
    expect_si(slots.slot(4), 20.0);
    expect_si(slots.slot(5), 2.0);
    expect_si(slots.slot(6), 0.2);
    EXPECT_EQ(slots.slot(3), -999.0);
    EXPECT_EQ(slots.slot(23), -999.0);
    for (int n = 7; n <= 16; ++n) EXPECT_EQ(slots.slot(n), PASSED) << "slot " << n;

    // M1 takes the lean gas of BW1, the first branch ending there; EXPORT, the
    // branch numbered like the node, starts there.
    EXPECT_EQ(QueryDouble::calls, "L1 R1:32 S1:51 F1:30 R1:25");
    // Lean gas: seven components, among them nitrogen and carbon dioxide, no H2S.
    const double moles[] = {0.010, 0.005, 0.915, 0.045, 0.015, 0.004, 0.006};
    const double weights[] = {28.0134, 44.0099, 16.0427, 30.0696, 44.0965, 58.1234, 58.1234};
    double total = 0.0, moles_sum = 0.0, masses_sum = 0.0;
    for (int i = 0; i < 7; ++i) total += moles[i] * weights[i];
    for (int i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(slots.mole_fractions[i], moles[i]);
        EXPECT_NEAR(slots.mass_fractions[i], moles[i] * weights[i] / total, 1e-7);
        moles_sum += slots.mole_fractions[i];
        masses_sum += slots.mass_fractions[i];
    }
    EXPECT_NEAR(moles_sum, 1.0, 1e-12);
    EXPECT_NEAR(masses_sum, 1.0, 1e-12);
    for (int i = 7; i < 51; ++i) {
        EXPECT_EQ(slots.mole_fractions[i], PASSED) << i;
        EXPECT_EQ(slots.mass_fractions[i], PASSED) << i;
    }
    EXPECT_DOUBLE_EQ(slots.slot(20), 0.005);
    EXPECT_EQ(slots.slot(21), PASSED);
    EXPECT_DOUBLE_EQ(slots.slot(22), 0.010);
    EXPECT_DOUBLE_EQ(slots.slot(17), slots.mass_fractions[1]);
    EXPECT_EQ(slots.slot(18), PASSED);
    EXPECT_DOUBLE_EQ(slots.slot(19), slots.mass_fractions[0]);
}

TEST_F(Results, NodeOnNoBranchHasNoCompositionAndKeepsTheContaminantSlots) {
    HostSlots slots(4004);  // LONE
    slots.get();
    ASSERT_EQ(slots.status, 0);
    EXPECT_EQ(QueryDouble::calls, "");
    expect_si(slots.slot(2), 400000.0);
    EXPECT_EQ(slots.slot(3), -999.0);
    EXPECT_EQ(slots.slot(23), -999.0);
    for (int n = 7; n <= 22; ++n) EXPECT_EQ(slots.slot(n), PASSED) << "slot " << n;
    EXPECT_EQ(slots.mass_fractions[0], PASSED);
    EXPECT_EQ(slots.mole_fractions[0], PASSED);
}

// The first tap of a calculation to want a composition asks for it.
TEST_F(Results, QueriesOfTheCompositionManagerPerTapKind) {
    const struct {
        int32_t id;
        const char* calls;
    } rows[] = {
        {1001, "R1:32 S1:51 F1:30 R1:25"},  // a branch: no load
        {2002, "R2:32 S2:51 F2:30 R2:25"},
        {3001, "L1 R1:32 S1:51 F1:30 R1:25"},  // a well loads its branch's composition first
        {3002, "L2 R2:32 S2:51 F2:30 R2:25"},
        {4001, "L1 R1:32 S1:51 F1:30 R1:25"},  // W1: no branch ends there, BW1 starts there
        {4003, "L2 R2:32 S2:51 F2:30 R2:25"},  // SEP: EXPORT ends there
        {1003, "R0:32 S0:51"},                 // an unknown composition: no components, nothing more asked
        {4004, ""},                            // on no branch: nothing asked
        {3003, ""},                            // a well on no branch: status 1
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        forget_compositions();
        QueryDouble::calls.clear();
        HostSlots slots(row.id);
        slots.get();
        EXPECT_EQ(QueryDouble::calls, row.calls);
    }
}

// Within a calculation each composition is asked for once and every later tap
// that wants it is served the same answers; a well or a node wants it loaded,
// so one fetched without loading is asked again once. The next solution asks anew.
TEST_F(Results, EachCompositionIsAskedOncePerCalculation) {
    auto all_slots = [](const HostSlots& slots) {
        std::string bits;
        for (double v : slots.values) bits += std::to_string(bits_of(v)) + " ";
        for (int i = 0; i < 51; ++i)
            bits += std::to_string(bits_of(slots.mass_fractions[i])) + "/" +
                    std::to_string(bits_of(slots.mole_fractions[i])) + " ";
        return bits;
    };
    const struct {
        int32_t id;
        const char* calls;
    } rows[] = {
        {1001, "R1:32 S1:51 F1:30 R1:25"},     // BW1's lean gas, not loaded
        {2001, ""},                            // the same composition
        {3001, "L1 R1:32 S1:51 F1:30 R1:25"},  // W1 on BW1 loads it
        {4001, ""},                            // W1's node: BW1's, loaded already
        {1001, ""},
        {4003, "L2 R2:32 S2:51 F2:30 R2:25"},  // SEP: EXPORT's sour gas
        {3002, ""},
    };
    std::map<int32_t, std::string> answers;
    for (int round = 0; round < 2; ++round) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::to_string(round) + " " + std::to_string(row.id));
            QueryDouble::calls.clear();
            HostSlots slots(row.id);
            slots.get();
            EXPECT_EQ(QueryDouble::calls, row.calls);
            // Served from the table or asked anew, a tap's answers are the same, bit for bit.
            auto [answer, first] = answers.emplace(row.id, all_slots(slots));
            if (!first) {
                EXPECT_EQ(all_slots(slots), answer->second);
            }
        }
        // A calculation's solution: everything is asked again.
        set_branch_solution(1, branch_solution(1));
    }
}

// A manager that writes fewer mole fractions than it gives weights: the rest
// of slot 25 stays the host's, and the mass fractions are made from what the
// slots then hold, on every call alike.
TEST_F(Results, FractionsTheManagerLeavesUnwrittenStayTheHostsOnEveryCall) {
    static const ScriptedComposition three = {
        3, {"Methane", "Ethane", "Propane"}, {0.5, 0.5, 0.0}, {-1, -1, -1}, {1.0, 1.0, 1.0}};
    struct TwoFractions {
        static void MXRG_CALL reals(int32_t* handle, int32_t* property, double* values, int32_t* count) {
            const double third = values[2];
            QueryDouble::reals(handle, property, values, count);
            if (*property == PROPERTY_MOLE_FRACTIONS) values[2] = third;  // left as it was
        }
    };
    QueryDouble::script = &three;
    CompositionManagerCalls calls = query_double();
    calls.get_reals = TwoFractions::reals;
    set_composition_manager(calls);
    for (double host_value : {0.0, 1.0}) {
        SCOPED_TRACE(host_value);
        HostSlots slots(2001);
        slots.mole_fractions[2] = host_value;
        slots.get();
        EXPECT_EQ(slots.mole_fractions[2], host_value);
        const double m = 16.0427f, e = 30.0696f, p = 44.0965f;
        const double total = m * 0.5 + e * 0.5 + p * host_value;
        EXPECT_DOUBLE_EQ(slots.mass_fractions[0], m * 0.5 / total);
        EXPECT_DOUBLE_EQ(slots.mass_fractions[2], p * host_value / total);
    }
}

int32_t errors_heard = 0;
void MXRG_CALL count_error(const char*, int32_t, int32_t*, int32_t*, const char*, int32_t, const char*, int32_t,
                           int32_t*, const char*, int32_t) {
    ++errors_heard;
}

TEST_F(Results, UnknownCompositionReachesTheErrorHandlerAndTheCallGoesOn) {
    reset_composition_manager();
    MXRG_ERR_INIT(count_error);
    errors_heard = 0;
    HostSlots slots(2003);  // BW2, whose handle the manager does not know
    slots.get();
    MXRG_ERR_INIT(nullptr);
    EXPECT_EQ(errors_heard, 2);  // the mole fractions and the names
    EXPECT_EQ(slots.status, 0);
    EXPECT_EQ(slots.slot(20), double(end_solution(3, BRANCH_OUTLET).property(5)));
    EXPECT_EQ(slots.mole_fractions[0], PASSED);
}

// Scripted compositions for the composition route's odd cases.
ScriptedComposition many_components() {
    ScriptedComposition c{};
    c.count = 60;
    static char names[60][8];
    for (int i = 0; i < 60; ++i) {
        std::snprintf(names[i], sizeof names[i], "P%d", i + 1);
        c.names[i] = names[i];
        c.mole_fractions[i] = 1.0 / 50.0;
        c.pure[i] = 0;
        c.weights[i] = 10.0 + i;
    }
    c.names[55] = "H2S";  // beyond the fifty: not looked at
    return c;
}

TEST_F(Results, CompositionRouteMassFractions) {
    const ScriptedComposition many = many_components();
    const ScriptedComposition pure_pair = {2, {"Methane", "Carbon Dioxide"}, {0.5, 0.5}, {-1, -1}, {1.0, 1.0}};
    const ScriptedComposition nothing = {2, {"Methane", "Carbon Dioxide"}, {0.0, 0.0}, {-1, -1}, {16.0, 44.0}};

    {
        SCOPED_TRACE("named pure components take the table's weights");
        forget_compositions();
        QueryDouble::script = &pure_pair;
        HostSlots slots(2001);
        slots.get();
        const double total = double(16.0427f) + double(44.0099f);
        EXPECT_DOUBLE_EQ(slots.mass_fractions[0], double(16.0427f) * 0.5 / (0.5 * total));
        EXPECT_DOUBLE_EQ(slots.mass_fractions[1], double(44.0099f) * 0.5 / (0.5 * total));
        EXPECT_EQ(slots.mass_fractions[2], PASSED);
        EXPECT_EQ(slots.slot(20), 0.5);
        EXPECT_EQ(slots.slot(17), slots.mass_fractions[1]);
        EXPECT_EQ(slots.slot(18), PASSED);
        EXPECT_EQ(slots.slot(19), PASSED);
    }
    {
        SCOPED_TRACE("more than fifty components: the first fifty");
        forget_compositions();
        QueryDouble::script = &many;
        HostSlots slots(2001);
        slots.get();
        EXPECT_EQ(slots.status, 0);
        double sum = 0.0;
        for (int i = 0; i < 50; ++i) sum += slots.mass_fractions[i];
        EXPECT_NEAR(sum, 1.0, 1e-12);
        EXPECT_DOUBLE_EQ(slots.mass_fractions[49] / slots.mass_fractions[0], 59.0 / 10.0);
        EXPECT_EQ(slots.mass_fractions[50], PASSED);
        EXPECT_EQ(slots.slot(21), double(end_solution(1, BRANCH_OUTLET).property(4)));
        EXPECT_EQ(slots.slot(18), PASSED);
    }
    {
        SCOPED_TRACE("fractions of zero: no mass fractions");
        forget_compositions();
        QueryDouble::script = &nothing;
        HostSlots slots(2001);
        slots.get();
        EXPECT_EQ(slots.status, 0);
        EXPECT_EQ(slots.mass_fractions[0], PASSED);
        EXPECT_EQ(slots.mass_fractions[1], PASSED);
        EXPECT_EQ(slots.slot(17), PASSED);
        EXPECT_EQ(slots.slot(20), 0.0);  // by volume it is the composition's own zero
    }
}

// Without a composition the contents by mass come from those by volume and the gas density.
TEST_F(Results, DensityRouteWithoutComposition) {
    const ScriptedComposition blank_names = {3, {"", " ", ""}, {0.2, 0.3, 0.5}, {0, 0, 0}, {10.0, 20.0, 30.0}};
    // Branch 3's outlet carries 3.205 CO2, 3.204 H2S and 3.206 N2 by volume (as
    // floats, 3.20500016, 3.20399999, 3.20600009); content x its density / the
    // gas density 0.8 (0.800000012), in double precision with the densities as
    // floats: 3.20500016 x 1.86838198 / 0.800000012, and so on.
    const double co2 = 7.485205562782128;
    const double h2s = 5.809211870530715;
    const double n2 = 4.73962746820146;
    const struct {
        const char* what;
        const ScriptedComposition* script;
        float gas_rate, gas_density;
        double co2, h2s, n2;
        const char* calls;
    } rows[] = {
        {"no components, no gas", nullptr, 0.0f, 0.8f, 0.0, 0.0, 0.0, "R0:32 S0:51"},
        {"no components, gas without density", nullptr, 5.0e6f, 0.0f, 0.0, 0.0, 0.0, "R0:32 S0:51"},
        {"no components, gas", nullptr, 5.0e6f, 0.8f, co2, h2s, n2, "R0:32 S0:51"},
        {"only blank names", &blank_names, 5.0e6f, 0.8f, co2, h2s, n2, "R0:32 S0:51"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QueryDouble::calls.clear();
        QueryDouble::script = row.script;
        set_gas_at_outlet(3, row.gas_rate, row.gas_density);
        HostSlots slots(2003);
        slots.get();
        ASSERT_EQ(slots.status, 0);
        EXPECT_DOUBLE_EQ(slots.slot(17), row.co2);
        EXPECT_DOUBLE_EQ(slots.slot(18), row.h2s);
        EXPECT_DOUBLE_EQ(slots.slot(19), row.n2);
        EXPECT_EQ(QueryDouble::calls, row.calls);
        EXPECT_EQ(slots.mass_fractions[0], PASSED);
    }
}

TEST_F(Results, TapThatNamesNothingWritesNothing) {
    const int32_t ids[] = {
        0,    -1,   INT_MIN, INT_MAX,
        1000,        // no index
        1004, 2004,  // beyond the three branches
        1999,        // beyond the branches too
        3004,        // beyond the three wells
        4006,        // beyond the five nodes
        5000, 5001,  // no tap type
        3003,        // a well on no branch
    };
    for (int32_t id : ids) {
        SCOPED_TRACE(id);
        QueryDouble::calls.clear();
        HostSlots slots(id);
        slots.get();
        EXPECT_EQ(slots.status, 1);
        for (int n = 2; n <= 23; ++n) EXPECT_EQ(slots.slot(n), PASSED) << "slot " << n;
        for (int i = 0; i < 51; ++i) {
            EXPECT_EQ(slots.mass_fractions[i], PASSED);
            EXPECT_EQ(slots.mole_fractions[i], PASSED);
        }
        EXPECT_EQ(QueryDouble::calls, "");
    }
}

}  // namespace
}  // namespace nx
