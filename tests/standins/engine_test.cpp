// The stand-in network engine, run as the coupling runs it: a batch run on a
// model text file, and a memory-resident engine driven by command files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fluid_catalogue.h"
#include "fluids/mixreg.h"
#include "standin_files.h"
#include "support/test_support.h"

namespace nx {
namespace {

using test::number;
using test::SolutionRecord;

// Field units of the engine's solution.
double psia(double pa) { return pa * 14.5038 / 100000.0; }
double scf_per_day(double sm3_per_s) { return sm3_per_s * 86400.0 * 35.315; }
double bbl_per_day(double sm3_per_s) { return sm3_per_s * 86400.0 * 6.29; }

void expect_near_relative(double actual, double expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * tolerance + 1e-9) << what;
}

struct TestBranch {
    std::string name, start, end;
    bool compressor;
};

// Three sources feed a separator through two junctions; a compressor sits on
// the last branch. The mass rates are given so that the test knows them.
const char* const GATHERING_MODEL = R"(! a gathering tree
source name=W1 fluid=1 gas=2.0 mass=1.5 temp=70
source name=W2 fluid=2 gas=1.0 mass=0.9 temp=65
source name=W3 fluid=3 oil=0.01 mass=9.0 temp=80
sink name=SEP pressure=2.0e6
branch name=B1 file=B1.WEL start=W1 end=J1 resistance=2e5
branch name=B2 file=B2.WEL start=W2 end=J1 resistance=3e5
branch name=B3 start=J1 end=J2 resistance=5e4
branch name=B4 file=B4.WEL start=W3 end=J2 resistance=2e4
branch name=B5 start=J2 end=SEP resistance=2e4 compressor=1.5
)";
const std::vector<TestBranch> GATHERING_BRANCHES = {
    {"B1", "W1", "J1", false}, {"B2", "W2", "J1", false}, {"B3", "J1", "J2", false},
    {"B4", "W3", "J2", false}, {"B5", "J2", "SEP", true},
};
const std::map<std::string, double> GATHERING_SOURCE_MASS = {{"W1", 1.5}, {"W2", 0.9}, {"W3", 9.0}};

class StandinEngine : public ::testing::Test {
protected:
    std::string model() const { return dir.file("FIELD.TNT"); }
    std::string solution() const { return dir.file("FIELD.PNS"); }
    std::string log() const { return test::read_file(dir.file("FIELD.LOG")); }

    void run_batch(const std::string& model_text) {
        test::write_file(model(), model_text);
        ASSERT_TRUE(test::run_engine(test::quoted(model()) + " -r-1.0 -v0  -b  -d567 "));
    }

    test::TempDir dir;
};

TEST_F(StandinEngine, ConservesMassAtEveryNode) {
    run_batch(GATHERING_MODEL);
    std::vector<SolutionRecord> records = test::read_solution_records(solution());
    std::map<std::string, double> in, out;
    for (const TestBranch& b : GATHERING_BRANCHES) {
        double inlet = number(test::record_for(records, "BMAS+TMP", b.name, "BRIN").t(5));
        double outlet = number(test::record_for(records, "BMAS+TMP", b.name, "BROUT").t(5));
        EXPECT_FLOAT_EQ(inlet, outlet) << b.name;
        out[b.start] += inlet;
        in[b.end] += outlet;
        // The standard rates at both ends of a branch are the same.
        SolutionRecord a = test::record_for(records, "BI", b.name, "BRIN");
        SolutionRecord z = test::record_for(records, "BI", b.name, "BROUT");
        for (int t = 6; t <= 9; ++t) EXPECT_EQ(a.t(t), z.t(t)) << b.name << " t" << t;
    }
    for (const char* node : {"W1", "W2", "W3", "J1", "J2", "SEP"}) {
        SCOPED_TRACE(node);
        double own = GATHERING_SOURCE_MASS.count(node) ? GATHERING_SOURCE_MASS.at(node) * 2.2 : 0.0;
        if (std::string(node) == "SEP")
            EXPECT_NEAR(in[node], (1.5 + 0.9 + 9.0) * 2.2, 1e-4);
        else
            EXPECT_NEAR(in[node] + own, out[node], 1e-4);
    }
    // The node records carry what passes through: the junction J2 all of the gas.
    double gas = number(test::record_for(records, "BI", "J2", "NODE").t(7)) * 1.0e6;
    expect_near_relative(gas, scf_per_day(3.0 + 0.01 * 120.0), 1e-6, "gas through J2");
}

TEST_F(StandinEngine, PressuresFallTowardTheSinkAndTemperaturesAlongEachBranch) {
    run_batch(GATHERING_MODEL);
    std::vector<SolutionRecord> records = test::read_solution_records(solution());
    auto node_pressure = [&](const std::string& name) {
        for (const SolutionRecord& r : test::records_of(records, "BI"))
            if (r.t(3) == name && r.t(4) != "BRIN" && r.t(4) != "BROUT") return number(r.t(5));
        ADD_FAILURE() << "no pressure for " << name;
        return 0.0;
    };
    expect_near_relative(node_pressure("SEP"), psia(2.0e6), 1e-6, "sink pressure");
    for (const TestBranch& b : GATHERING_BRANCHES) {
        SCOPED_TRACE(b.name);
        double p_in = number(test::record_for(records, "BI", b.name, "BRIN").t(5));
        double p_out = number(test::record_for(records, "BI", b.name, "BROUT").t(5));
        EXPECT_FLOAT_EQ(p_in, node_pressure(b.start));
        EXPECT_FLOAT_EQ(p_out, node_pressure(b.end));
        if (!b.compressor) {
            EXPECT_GT(p_in, p_out);
        }
        double t_in = number(test::record_for(records, "BMAS+TMP", b.name, "BRIN").t(6));
        double t_out = number(test::record_for(records, "BMAS+TMP", b.name, "BROUT").t(6));
        EXPECT_GT(t_in, t_out);
        std::vector<SolutionRecord> power = test::records_of(records, "BCOMPPOW");
        bool has_power = false;
        for (const SolutionRecord& r : power) has_power = has_power || r.t(3) == b.name;
        EXPECT_EQ(has_power, b.compressor);
    }
    EXPECT_GT(number(test::record_for(records, "BCOMPPOW", "B5").t(4)), 0.0);
    // A source's temperature is its branch's inlet temperature, in degrees Fahrenheit.
    EXPECT_FLOAT_EQ(number(test::record_for(records, "BMAS+TMP", "B1", "BRIN").t(6)), 158.0f);
}

// A branch's inlet pressure against the numbers worked by hand, one source
// on one branch to a sink at 3.0e6 Pa. The relations are those of the
// engine's README: a gas line by the squared-pressure relation, a liquid line
// by friction factor and head; a branch with only a resistance as before.
TEST_F(StandinEngine, PipesGiveTheirInletPressureAsWorkedByHand) {
    struct Case {
        const char* what;
        const char* source;
        const char* branch;
        double inlet_pressure;  // Pa
    };
    const Case cases[] = {
        // Gas of gravity 0.65 (M = 0.65 x 28.97 g/mol = 0.0188305 kg/mol), 1.6 kg/s at 40 C (313.15 K) in
        // 10 km of 6 in (D = 0.1524 m, A = pi D^2 / 4 = 0.01824147 m2), roughness 4.5e-5 m:
        //   Re = m D / (A mu) = 1.6 x 0.1524 / (0.01824147 x 1.2e-5) = 1.113945e6
        //   Haaland: (4.5e-5 / 0.1524 / 3.7)^1.11 + 6.9 / Re = 3.445918e-5; 1/sqrt(f) = -1.8 log10 of it
        //     = 8.03282; f = 0.01549746
        //   Z at the mean pressure 3.082736e6 Pa (checked below) = 0.9431242
        //   f m^2 Z R T L / (D A^2 M) = 0.01549746 x 2.56 x 0.9431242 x 8.314463 x 313.15 x 10000
        //     / (0.1524 x 3.327512e-4 x 0.0188305) = 1.020210e12 Pa^2
        //   p1 = sqrt(3.0e6^2 + 1.020210e12) = 3.165472e6 Pa
        {"gas line", "source name=S fluid=1 gas=2.0 mass=1.6 temp=40\n",
         "diameter=0.1524 length=10000 roughness=4.5e-5", 3.165472e6},
        // Oil of 850 kg/m3, 0.02 sm3/s (17 kg/s) at 20 C up 50 m over 2 km of 4 in (D = 0.1016 m,
        // A = 0.00810732 m2), roughness 4.5e-5 m, viscosity 1e-3 Pa s:
        //   v = 0.02 / 0.00810732 = 2.466907 m/s; Re = 850 x 2.466907 x 0.1016 / 1e-3 = 213042
        //   Haaland: (4.5e-5 / 0.1016 / 3.7)^1.11 + 6.9 / 213042 = 7.671922e-5; f = 0.01822616
        //   friction f (L / D) rho v^2 / 2 = 0.01822616 x 19685.04 x 850 x 6.085630 / 2 = 927952 Pa
        //   head rho g dz = 850 x 9.80665 x 50 = 416783 Pa
        //   p1 = 3.0e6 + 927952 + 416783 = 4.344735e6 Pa
        {"liquid line", "source name=S fluid=1 oil=0.02 mass=17 temp=20\n", "diameter=0.1016 length=2000 elevation=50",
         4.344735e6},
        // Only a resistance: p1 = 3.0e6 + 2e5 x 1.6^2 = 3.512e6 Pa, whatever the length.
        {"resistance only", "source name=S fluid=1 gas=2.0 mass=1.6 temp=40\n", "resistance=2e5 length=10000", 3.512e6},
    };
    EXPECT_NEAR(standin::gas_z_factor(3.082736e6, 313.15, 0.65), 0.9431242, 1e-6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(dir.file("PIPE.U2P"), "prop dod = 850 KG/M3 gassg = 0.65 watersg = 0\n");
        run_batch(std::string(c.source) + "sink name=SEP pressure=3.0e6\n" +
                  "branch name=PIPE file=PIPE.WEL start=S end=SEP " + c.branch + "\n");
        std::vector<SolutionRecord> records = test::read_solution_records(solution());
        expect_near_relative(number(test::record_for(records, "BI", "PIPE", "BRIN").t(5)), psia(c.inlet_pressure), 1e-6,
                             "inlet pressure");
    }
}

TEST_F(StandinEngine, WritesEveryRecordInItsLayout) {
    run_batch(GATHERING_MODEL);
    std::vector<SolutionRecord> records = test::read_solution_records(solution());
    ASSERT_FALSE(records.empty());
    std::map<std::string, int> count;
    for (const SolutionRecord& r : records) {
        SCOPED_TRACE(r.t(2) + " " + r.t(3) + " " + r.t(4));
        const std::string& kind = r.t(2);
        ++count[kind];
        double v;
        if (kind == "MI") {
            EXPECT_EQ(r.t(6), "T");
        } else if (kind == "BI") {
            EXPECT_TRUE(r.t(4) == "SOURCE" || r.t(4) == "SINK" || r.t(4) == "NODE" || r.t(4) == "BRIN" ||
                        r.t(4) == "BROUT");
            EXPECT_TRUE(r.t(6) == "G" || r.t(6) == "L");
            for (int t : {5, 7, 8, 9}) EXPECT_TRUE(test::as_number(r.t(t), v)) << "t" << t;
            EXPECT_EQ(r.tokens.size(), 9u);
        } else if (kind == "BMAS+TMP") {
            EXPECT_TRUE(r.t(4) == "BRIN" || r.t(4) == "BROUT");
            EXPECT_TRUE(test::as_number(r.t(5), v) && test::as_number(r.t(6), v));
        } else if (kind == "FI1") {
            EXPECT_TRUE(r.t(4) == "BRIN" || r.t(4) == "BROUT");
            for (int t = 6; t <= 11; ++t) EXPECT_TRUE(test::as_number(r.t(t), v)) << "t" << t;
        } else if (kind == "BHANDLE") {
            long handle = std::strtol(r.t(4).c_str(), nullptr, 10);
            EXPECT_EQ(std::to_string(handle), r.t(4));
            EXPECT_TRUE(test::as_number(r.t(5), v));
            // The handle names a composition the composition manager knows.
            int32_t h = static_cast<int32_t>(handle), property = 51, n = -1;
            std::vector<char> names(MXRG_MAX_COMPONENTS * MXRG_NAME_LENGTH);
            MXRG_GET_COMP_STRINGS(&h, &property, names.data(), MXRG_NAME_LENGTH, &n);
            EXPECT_GT(n, 0);
        } else if (kind == "BCOMPPOW") {
            EXPECT_TRUE(test::as_number(r.t(4), v));
        } else {
            ADD_FAILURE() << "unexpected record";
        }
    }
    EXPECT_EQ(count["MI"], 1);
    EXPECT_EQ(count["BI"], 6 + 2 * 5);  // three sources, a sink, two junctions, both ends of five branches
    EXPECT_EQ(count["BMAS+TMP"], 2 * 5);
    EXPECT_EQ(count["FI1"], 2 * 5);
    EXPECT_EQ(count["BHANDLE"], 5);
    EXPECT_EQ(count["BCOMPPOW"], 1);
    // Each well's branch names the well's own composition.
    EXPECT_EQ(test::record_for(records, "BHANDLE", "B1").t(4), "1");
    EXPECT_EQ(test::record_for(records, "BHANDLE", "B2").t(4), "2");
    EXPECT_EQ(test::record_for(records, "BHANDLE", "B4").t(4), "3");
}

TEST_F(StandinEngine, WritesOneProfileFilePerBranchInItsLayout) {
    run_batch(GATHERING_MODEL);
    std::vector<SolutionRecord> records = test::read_solution_records(solution());
    for (const TestBranch& b : GATHERING_BRANCHES) {
        SCOPED_TRACE(b.name);
        test::Profile profile;
        ASSERT_TRUE(test::read_profile(dir.file(b.name + ".PLC"), profile));
        EXPECT_EQ(profile.columns, 26);
        EXPECT_EQ(profile.units, "ENG");
        ASSERT_GE(profile.records.size(), 2u);
        // Column 4 is the pressure: the first record at the inlet, the last at the outlet.
        EXPECT_FLOAT_EQ(profile.records.front()[3], number(test::record_for(records, "BI", b.name, "BRIN").t(5)));
        EXPECT_FLOAT_EQ(profile.records.back()[3], number(test::record_for(records, "BI", b.name, "BROUT").t(5)));
        // The nine collected fields: gas rate at line conditions and densities are there.
        for (const std::vector<double>& r : profile.records) {
            EXPECT_GT(r[17], 0.0);  // gas at line conditions, MMcf/d
            EXPECT_GT(r[19], 0.0);  // gas density
            EXPECT_GT(r[24], 0.0);  // mixture density
        }
    }
}

TEST_F(StandinEngine, IsDeterministic) {
    run_batch(GATHERING_MODEL);
    std::string first = test::read_file(solution()), first_profile = test::read_file(dir.file("B5.PLC"));
    run_batch(GATHERING_MODEL);
    EXPECT_EQ(test::read_file(solution()), first);
    EXPECT_EQ(test::read_file(dir.file("B5.PLC")), first_profile);
}

// The coupling's appended lines, blank-padded to 256 characters.
std::string appended(const std::string& line) { return test::padded(line, 256) + "\n"; }

TEST_F(StandinEngine, ReadsTheCouplingsLinesAndBranchKeywordFiles) {
    std::string model_text =
        "source name=W1 fluid=1\n"
        "source name='Well 2' fluid=2\n"
        "sink name=SEP pressure=1.5e6\n"
        "branch name=B1 file=B1.WEL start=W1 end=SEP\n"
        "branch name=B2 file=B2.WEL start='Well 2' end=SEP\n"
        "source name=W3 fluid=3 oil=0.01 water=0.005\n"
        "branch name=B3 file=B3.WEL start=W3 end=SEP\n" +
        appended(" source name=W1 REBC PRES Pa =  5000000.00000000") +
        appended(" source name=W1 TEMP C =  80.0000000000000") +
        appended(" source name=W1 GAS SM3/SEC =  2.00000000000000") +
        appended(" source name=W1 MASS KG/SEC =  3.00000000000000") +
        // A name that holds a blank comes quoted, as the model file writes it.
        appended(" source name='Well 2' GAS SM3/SEC =  0.500000000000000") +
        appended(" source name=\"Well 2\" TEMP C =  20.0000061035156") +
        // All water: no oil, whatever the model said.
        appended(" source name=W3 GAS SM3/SEC =  1.00000000000000") + appended("units out all=ENG");
    test::write_file(dir.file("B1.U2P"),
                     "UNITS INPUT=ENG\nOVERRIDE NET\n"
                     "rate wcut =  25.00000 % GOR =  100.000000000000 SM3/SM3\n"
                     "CONTAMINANTS CO2 =  2.0000000E-02 H2S =  1.0000000E-03 N2 =  1.0000000E-02\n"
                     "prop dod =  850.000000000000 KG/M3 gassg =  0.7000000 watersg =  1.030000\n"
                     "plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)\n");
    test::write_file(dir.file("B2.U2P"), "UNITS INPUT=ENG\nOVERRIDE NET\nplot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)\n");
    test::write_file(dir.file("B3.U2P"), "UNITS INPUT=ENG\nOVERRIDE NET\nrate wcut =  100.0000 % GOR =  0 SM3/SM3\n");
    run_batch(model_text);
    std::vector<SolutionRecord> records = test::read_solution_records(solution());
    ASSERT_FALSE(records.empty()) << log();

    // Gas 2 sm3/s, oil from the gas-oil ratio, water from the water cut.
    SolutionRecord b1 = test::record_for(records, "BI", "B1", "BRIN");
    ASSERT_EQ(b1.t(6), "G");
    double q = number(b1.t(7)), r = number(b1.t(8)), w = number(b1.t(9));
    expect_near_relative(q * 1.0e6, scf_per_day(2.0), 1e-6, "gas");
    expect_near_relative((1 - w / 100) * q * r, bbl_per_day(0.02), 1e-5, "oil");
    expect_near_relative(w / 100 * q * r, bbl_per_day(0.02) / 3, 1e-5, "water");
    SolutionRecord mass = test::record_for(records, "BMAS+TMP", "B1", "BRIN");
    expect_near_relative(number(mass.t(5)), 3.0 * 2.2, 1e-6, "mass, lb/s");
    expect_near_relative(number(mass.t(6)), 176.0, 1e-6, "temperature, F");
    SolutionRecord fluid = test::record_for(records, "FI1", "B1", "BRIN");
    expect_near_relative(number(fluid.t(6)) / 0.076362, 0.7, 1e-4, "gas gravity");
    expect_near_relative(number(fluid.t(7)) * 16.018463, 850.0, 1e-5, "oil density");
    expect_near_relative(number(fluid.t(8)) * 16.018463, 1030.0, 1e-5, "water density");
    EXPECT_FLOAT_EQ(number(fluid.t(9)), 0.001f);  // H2S
    EXPECT_FLOAT_EQ(number(fluid.t(10)), 0.02f);  // CO2
    EXPECT_FLOAT_EQ(number(fluid.t(11)), 0.01f);  // N2

    // "Well 2" is the well declared with quotes; no well "Well" appears.
    SolutionRecord b2 = test::record_for(records, "BI", "B2", "BRIN");
    expect_near_relative(number(b2.t(7)) * 1.0e6, scf_per_day(0.5), 1e-6, "gas of Well 2");
    expect_near_relative(number(test::record_for(records, "BMAS+TMP", "B2", "BRIN").t(6)), 68.0, 1e-6, "temperature");
    test::record_for(records, "BI", "Well 2", "SOURCE");
    EXPECT_TRUE(test::records_of(records, "BI", "SOURCE").size() == 3u) << log();

    SolutionRecord b3 = test::record_for(records, "BI", "B3", "BRIN");
    ASSERT_EQ(b3.t(6), "G");
    EXPECT_FLOAT_EQ(number(b3.t(9)), 100.0f);
    expect_near_relative(number(b3.t(7)) * number(b3.t(8)), bbl_per_day(0.005), 1e-5, "water of W3");
}

// Two wells through a junction to a separator; the mass rates are given so
// that the pressures the network needs are known: with everything flowing the
// junction needs 1.09e6 Pa, W1's inlet 1.49e6 and W2's 1.19e6.
const char* const TWO_WELLS = R"(source name=W1 fluid=1 gas=2.0 mass=2.0
source name=W2 fluid=1 gas=1.0 mass=1.0
sink name=SEP pressure=1.0e6
branch name=B1 file=B1.WEL start=W1 end=J resistance=1e5
branch name=B2 file=B2.WEL start=W2 end=J resistance=1e5
branch name=B3 start=J end=SEP resistance=1e4
)";

TEST_F(StandinEngine, HoldsASourceToWhatItsPressureCanPush) {
    const struct {
        const char* why;
        double p1, p2;          // given pressures, Pa; 0 for none
        double mass1, mass2;    // kg/s delivered
        double inlet1, inlet2;  // Pa at the branch inlets
    } rows[] = {
        {"no pressures given", 0.0, 0.0, 2.0, 1.0, 1.49e6, 1.19e6},
        {"a pressure above the need: everything flows", 3.0e6, 0.0, 2.0, 1.0, 1.49e6, 1.19e6},
        // 1e4 (m + 1)^2 + 1e5 m^2 = 3e5
        {"a pressure below the need holds the rates back", 1.3e6, 0.0, (-2.0 + std::sqrt(1280.0)) / 22.0, 1.0, 1.3e6,
         0.0},
        {"a pressure below the sink's: nothing flows", 0.9e6, 0.0, 0.0, 1.0, 0.0, 0.0},
        {"both held back", 1.3e6, 1.1e6, -1.0, -1.0, 1.3e6, 1.1e6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        std::string model_text = TWO_WELLS;
        if (row.p1 > 0.0) model_text += appended(" source name=W1 REBC PRES Pa = " + std::to_string(row.p1));
        if (row.p2 > 0.0) model_text += appended(" source name=W2 REBC PRES Pa = " + std::to_string(row.p2));
        run_batch(model_text);
        std::vector<SolutionRecord> records = test::read_solution_records(solution());
        ASSERT_FALSE(records.empty()) << log();
        ASSERT_EQ(records[0].t(6), "T") << log();
        double mass1 = number(test::record_for(records, "BMAS+TMP", "B1", "BRIN").t(5)) / 2.2;
        double mass2 = number(test::record_for(records, "BMAS+TMP", "B2", "BRIN").t(5)) / 2.2;
        double inlet1 = number(test::record_for(records, "BI", "B1", "BRIN").t(5));
        double inlet2 = number(test::record_for(records, "BI", "B2", "BRIN").t(5));
        if (row.mass1 >= 0.0) expect_near_relative(mass1, row.mass1, 1e-6, "mass of W1");
        if (row.mass2 >= 0.0) expect_near_relative(mass2, row.mass2, 1e-6, "mass of W2");
        EXPECT_LT(mass1, 2.0 + 1e-9);
        EXPECT_LT(mass2, 1.0 + 1e-9);
        if (row.inlet1 > 0.0) expect_near_relative(inlet1, psia(row.inlet1), 1e-6, "inlet of B1");
        if (row.inlet2 > 0.0) expect_near_relative(inlet2, psia(row.inlet2), 1e-6, "inlet of B2");
        // The rates move with the mass; a held source reports its own pressure.
        expect_near_relative(number(test::record_for(records, "BI", "B1", "BRIN").t(7)) * 1.0e6,
                             scf_per_day(2.0) * mass1 / 2.0, 1e-5, "gas of W1");
        if (row.p1 > 0.0)
            expect_near_relative(number(test::record_for(records, "BI", "W1", "SOURCE").t(5)), psia(row.p1), 1e-6,
                                 "pressure of W1");
    }
}

// Records the composition manager's errors.
int handler_calls = 0;
void MXRG_CALL count_errors(const char*, int32_t, int32_t*, int32_t*, const char*, int32_t, const char*, int32_t,
                            int32_t*, const char*, int32_t) {
    ++handler_calls;
}

TEST_F(StandinEngine, NamesTheCompositionOfAPvtTable) {
    // The coupling's road: a composition defined from new mass fractions, its PVT table, a model line naming it.
    MXRG_ERR_INIT(count_errors);
    handler_calls = 0;
    int32_t base = 2, capacity = 50, a1, a2, f[13], e, b1, b2, c, handle = base;
    char t[250], s[255];
    double d[7][50], unset[50], mass[50] = {};
    MXRG_GETCOMPA(&base, &capacity, &a1, &a2, t, 250, f, d[0], d[1], d[2], d[3], d[4], d[5], d[6], &e);
    int32_t p64 = 64, p67 = 67;
    MXRG_GET_COMP_INT(&base, &p64, &b1);
    MXRG_GET_COMP_INT(&base, &p64, &b2);
    MXRG_GET_COMP_INT(&base, &p67, &c);
    for (int i = 0; i < 50; ++i) unset[i] = -1152921504606846976.0;
    for (int i = 0; i < a1; ++i) mass[i] = d[3][i];
    mass[1] *= 3.0;  // more carbon dioxide
    std::fill(s, s + 255, ' ');
    MXRG_DEFCOMPB(&capacity, &a1, &a2, &b2, &b1, t, 250, f, d[0], d[1], d[2], d[3], d[4], d[5], unset, mass, &handle,
                  &c, s, 255, &e);
    ASSERT_GE(handle, 101);
    std::string pvt = dir.file("B1.PTT");
    std::string path = test::padded(pvt, 250);
    float pressures[20], temperatures[20];
    for (int i = 0; i < 20; ++i) {
        pressures[i] = 1.0e5f * (i + 1);
        temperatures[i] = 250.0f + 10.0f * i;
    }
    int32_t n20 = 20;
    MXRG_PVTFILE(&handle, path.data(), 250, &n20, &n20, pressures, temperatures, s, 255, &c, &e);
    ASSERT_TRUE(test::exists(pvt));
    EXPECT_EQ(handler_calls, 0);

    run_batch("source name=W1 fluid=2 gas=1.0\nsink name=SEP pressure=1e6\nbranch name=B1 start=W1 end=SEP\n" +
              appended(" source name=W1 pvt =" + pvt));
    std::vector<SolutionRecord> records = test::read_solution_records(solution());
    ASSERT_FALSE(records.empty()) << log();
    EXPECT_EQ(test::record_for(records, "BHANDLE", "B1").t(4), std::to_string(handle));
    double fractions[50];
    int32_t p32 = 32, n = 0;
    MXRG_GET_COMP_REALS_8(&handle, &p32, fractions, &n);
    ASSERT_GE(n, 3);
    EXPECT_NEAR(number(test::record_for(records, "FI1", "B1", "BRIN").t(10)), fractions[1], 1e-6);  // CO2
    EXPECT_NEAR(number(test::record_for(records, "FI1", "B1", "BRIN").t(9)), fractions[2], 1e-6);   // H2S
}

struct BadModel {
    const char* why;
    std::string model;     // "" leaves the model file missing
    std::string keywords;  // the keyword file of branch X, when not ""
    const char* logged;    // a part of the log line that says why
};

TEST_F(StandinEngine, FailsBadInputWithAFailedModelRecord) {
    const std::string well = "source name=W1 gas=1\nsink name=S pressure=1e6\n";
    const std::vector<BadModel> cases = {
        {"a loop",
         "source name=W1 gas=1\nbranch name=X start=W1 end=A\nbranch name=Y start=A end=B\n"
         "branch name=Z start=B end=A\n",
         "", "loop"},
        {"a source that reaches no sink", "source name=W1 gas=1\nbranch name=X start=W1 end=A\n", "",
         "reaches no sink"},
        {"a source on no branch", well + "branch name=X start=P end=S\n", "", "reaches no sink"},
        {"a coupling line for an unknown well",
         well + "branch name=X start=W1 end=S\n" + appended(" source name=GHOST GAS SM3/SEC = 1.0"), "",
         "GHOST is on no branch"},
        {"a split flow", well + "branch name=X start=W1 end=S\nbranch name=Y start=W1 end=S\n", "",
         "two outgoing branches"},
        {"a branch without its end", well + "branch name=X start=W1\n", "", "needs both start= and end="},
        {"a branch without a name", well + "branch start=W1 end=S\n", "", "without name="},
        {"a source line without a name", well + "source\nbranch name=X start=W1 end=S\n", "", "without a name"},
        {"a bad number of the model", well + "branch name=X start=W1 end=S resistance=abc\n", "", "not a number"},
        {"a bad number of the coupling",
         well + "branch name=X start=W1 end=S\n" + appended(" source name=W1 GAS SM3/SEC = 1.0x"), "", "not a number"},
        {"a coupling line without its equals sign",
         well + "branch name=X start=W1 end=S\n" + appended(" source name=W1 GAS SM3/SEC 1.0"), "", "no \"=\""},
        {"a negative rate", "source name=W1 gas=-1\nsink name=S pressure=1e6\nbranch name=X start=W1 end=S\n", "",
         "out of range"},
        {"a compressor that lowers the pressure", well + "branch name=X start=W1 end=S compressor=0.5\n", "",
         "out of range"},
        {"an unknown composition", "source name=W1 gas=1 fluid=77\nsink name=S\nbranch name=X start=W1 end=S\n", "",
         "not in the fluid catalogue"},
        {"a rate line without its gas-oil ratio", well + "branch name=X start=W1 end=S\n", "rate wcut = 25 %\n",
         "GOR = value"},
        {"a PVT table that is not there",
         well + "branch name=X start=W1 end=S\n" + appended(" source name=W1 pvt =" + dir.file("NONE.PTT")), "",
         "cannot open PVT table"},
        {"a well name with a blank written without quotes",
         "source name='Well 1' gas=1\nsink name=S pressure=1e6\nbranch name=X start='Well 1' end=S\n" +
             appended(" source name=Well 1 GAS SM3/SEC = 2.0"),
         "", "source Well is on no branch"},
        {"a missing model file", "", "", "cannot read the model file"},
    };
    for (const BadModel& bad : cases) {
        SCOPED_TRACE(bad.why);
        std::remove(solution().c_str());
        std::remove(dir.file("X.U2P").c_str());
        std::remove(dir.file("X.PLC").c_str());
        std::remove(model().c_str());
        if (!bad.keywords.empty()) test::write_file(dir.file("X.U2P"), bad.keywords);
        if (bad.model.empty())
            ASSERT_TRUE(test::run_engine(test::quoted(model()) + " -r-1.0 -v0  -b  -d567 "));
        else
            run_batch(bad.model);
        std::vector<SolutionRecord> records = test::read_solution_records(solution());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].t(2), "MI");
        EXPECT_EQ(records[0].t(6), "F");
        EXPECT_NE(log().find(bad.logged), std::string::npos) << log();
        EXPECT_FALSE(test::exists(dir.file("X.PLC")));
    }
}

TEST_F(StandinEngine, StopsAtOnceWhenTheStopFileIsThere) {
    test::write_file(dir.file("SUICIDE.now"), " Stops the net engine immediately\n");
    run_batch(GATHERING_MODEL);
    EXPECT_FALSE(test::exists(solution()));
    EXPECT_FALSE(test::exists(dir.file("B1.PLC")));
    EXPECT_NE(log().find("stop file"), std::string::npos);
}

// ---- The memory-resident engine ----

class StandinResidentEngine : public StandinEngine {
protected:
    std::string command_file() const { return dir.file("FIELD.CMD"); }

    // A command file as the coupling writes it.
    std::vector<std::string> commands(bool finish) const {
        std::vector<std::string> lines = {
            " COMMAND FILE FOR A MEMORY RESIDENT TALVORN-NET ENGINE",
            " DIRECTCALLSACTIVEBRANCHONLY",
            " WAITFORNEWCOMMANDFILE " + command_file(),
            " DELETECOMMANDFILEONEXITYES",
            " RUNNET " + model() + " -r-1.0 -v0 -b -d567  ",
        };
        if (finish) lines.push_back(" FINISHANDEXIT");
        return lines;
    }

    std::string model_with_gas(double gas) const {
        return "source name=W1 gas=" + std::to_string(gas) +
               "\nsink name=SEP pressure=1e6\nbranch name=B1 start=W1 end=SEP\n";
    }

    // Waits for the answer to a command file: taken (deleted) and the solution written.
    bool answered() {
        return test::wait_until([this] { return !test::exists(command_file()) && test::exists(solution()); });
    }

    double solved_gas() {
        std::vector<SolutionRecord> records = test::read_solution_records(solution());
        return number(test::record_for(records, "BI", "B1", "BRIN").t(7)) * 1.0e6;
    }

    // Starts an engine on a first command file and waits for its first answer.
    void start() {
        test::write_file(model(), model_with_gas(1.0));
        test::publish_command_file(command_file(), commands(false));
        engine = std::make_unique<test::EngineProcess>("\"@" + command_file() + "\" -b");
        ASSERT_TRUE(engine->started());
        ASSERT_TRUE(answered()) << log();
    }

    std::unique_ptr<test::EngineProcess> engine;
};

TEST_F(StandinResidentEngine, AnswersEachCommandFileUntilFinishAndExit) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    expect_near_relative(solved_gas(), scf_per_day(1.0), 1e-6, "first answer");
    EXPECT_FALSE(engine->ended());

    // The next calculation: the coupling deletes the solution, changes the model and hands over a new file.
    std::remove(solution().c_str());
    test::write_file(model(), model_with_gas(2.0));
    test::publish_command_file(command_file(), commands(false));
    ASSERT_TRUE(answered()) << log();
    expect_near_relative(solved_gas(), scf_per_day(2.0), 1e-6, "second answer");
    EXPECT_FALSE(engine->ended());

    // The last: answered, then the engine exits.
    std::remove(solution().c_str());
    test::write_file(model(), model_with_gas(3.0));
    test::publish_command_file(command_file(), commands(true));
    ASSERT_TRUE(engine->wait_for_end());
    EXPECT_FALSE(test::exists(command_file()));
    ASSERT_TRUE(test::exists(solution()));
    expect_near_relative(solved_gas(), scf_per_day(3.0), 1e-6, "last answer");
    EXPECT_NE(log().find("FINISHANDEXIT"), std::string::npos) << log();
}

TEST_F(StandinResidentEngine, ExitsOnACommandFileOfFinishAndExitAlone) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    std::remove(solution().c_str());
    test::publish_command_file(command_file(), {" FINISHANDEXIT"});
    ASSERT_TRUE(engine->wait_for_end());
    EXPECT_FALSE(test::exists(command_file()));
    EXPECT_FALSE(test::exists(solution()));
}

TEST_F(StandinResidentEngine, StopsOnTheStopFileWhileWaiting) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    test::write_file(dir.file("SUICIDE.now"), " Stops the net engine immediately\n");
    ASSERT_TRUE(engine->wait_for_end(10));
    EXPECT_TRUE(test::exists(dir.file("SUICIDE.now")));  // the coupling removes it
    EXPECT_NE(log().find("stop file"), std::string::npos) << log();
}

}  // namespace
}  // namespace nx
