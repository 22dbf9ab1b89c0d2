// The example network coupled end to end: NXSET hands the stand-in engine new
// boundary conditions of its wells, NXCALC solves, and the solution moves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "model/scanner.h"
#include "nxlink.h"
#include "readers/solution_reader.h"
#include "support/coupling_fixture.h"
#include "support/test_support.h"
#include "support/wait_modes.h"
#include "util/text_utils.h"

namespace nx {
namespace {

// Field units of the engine's solution.
double scf_per_day(double sm3_per_s) { return sm3_per_s * 86400.0 * 35.315; }
double pascal(double psia) { return psia * 100000.0 / 14.5038; }
double psia(double pa) { return pa * 14.5038 / 100000.0; }
double fahrenheit(double kelvin) { return (kelvin - 273.15) * 1.8 + 32.0; }

// A path of the build machine as this build's programs name it (under Wine the Linux root is drive Z:).
std::string machine_path(std::string path) {
#if defined(_WIN32)
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
        for (char& c : path)
            if (c == '/') c = '\\';
    }
#endif
    return path;
}

// NXSET's twenty slots, numbered as the host numbers them.
struct Boundary {
    int32_t tap;
    double slot[18] = {};
    double moles[50] = {};
    double masses[50] = {};
    int32_t status = -7;

    explicit Boundary(int32_t id) : tap(id) {}
    int32_t set() {
        ::NXSET(&tap, &slot[2], &slot[3], &slot[4], &slot[5], &slot[6], &slot[7], &slot[8], &slot[9], &slot[10],
                &slot[11], &slot[12], &slot[13], &slot[14], &slot[15], &slot[16], &slot[17], moles, masses, &status);
        return status;
    }
};

// The bundled example: W1, W2, 'Well 3' and W4 feed SEP through M1 and M2.
class BoundaryCoupling : public test::CouplingTest {
protected:
    void SetUp() override {
        model_ = test::read_file(machine_path(NXLINK_EXAMPLE_NETWORK));
        ASSERT_FALSE(model_.empty());
        test::write_file(dir_.file("FIELD.TNT"), model_);
        use_engine(test::standin_engine());
        ASSERT_EQ(start(dir_.path(), "FIELD.NET"), 0);
        calculate_and_check();
    }

    void calculate_and_check() {
        int32_t status = calculate();
        std::string said;
        for (const test::Message& m : messages_.messages()) said += m.text + "\n";
        ASSERT_EQ(status, 0) << said;
        // Every cycle puts the model back as the host wrote it.
        EXPECT_EQ(test::read_file(dir_.file("FIELD.TNT")), model_);
    }
    static int32_t found_tap(const char* name, int32_t type) {
        int32_t id = tap_of(name, type);
        EXPECT_NE(id, 0) << name;
        return id;
    }
    static int32_t well(const char* name) { return found_tap(name, 3); }
    static const BranchEndSolution& inlet(const char* branch) {
        return branch_solution(found_tap(branch, 1) - 1000).end(BRANCH_INLET);
    }
    static double pressure_at(const char* node) { return node_solution(found_tap(node, 4) - 4000).pressure; }

    std::string model_;
    test::MessageRecorder messages_;
};

TEST_P(BoundaryCoupling, RatesAndPressuresFollowTheWellsBoundaryConditions) {
    const double w1_pressure = pressure_at("W1"), m1_pressure = pressure_at("M1");
    const double w2_gas = inlet("B-W2").gas_rate, w2_pressure = pressure_at("W2");
    ASSERT_NEAR(inlet("B-W1").gas_rate, scf_per_day(2.0), scf_per_day(2.0) * 1e-5);

    // Twice the gas from W1: its branch carries it and the pressures upstream rise.
    Boundary w1(well("W1"));
    w1.slot[4] = 4.0;
    EXPECT_EQ(w1.set(), 0);
    calculate_and_check();
    EXPECT_NEAR(inlet("B-W1").gas_rate, scf_per_day(4.0), scf_per_day(4.0) * 1e-5);
    EXPECT_GT(pressure_at("W1"), w1_pressure);
    EXPECT_GT(pressure_at("M1"), m1_pressure);

    // The values last for one calculation only.
    calculate_and_check();
    EXPECT_NEAR(inlet("B-W1").gas_rate, scf_per_day(2.0), scf_per_day(2.0) * 1e-5);
    EXPECT_FLOAT_EQ(pressure_at("W1"), float(w1_pressure));

    // W2 given less pressure than the network needs of it delivers less, at its own pressure.
    Boundary w2(well("W2"));
    w2.slot[2] = pascal(w2_pressure) * 0.95;
    EXPECT_EQ(w2.set(), 0);
    calculate_and_check();
    EXPECT_LT(inlet("B-W2").gas_rate, w2_gas * 0.99);
    EXPECT_GT(inlet("B-W2").gas_rate, 0.0f);
    EXPECT_NEAR(pressure_at("W2"), psia(w2.slot[2]), psia(w2.slot[2]) * 1e-5);
    EXPECT_LT(pressure_at("M1"), m1_pressure);

    // Given more than it needs, W2 delivers all of its gas and stands at its own pressure.
    w2.slot[2] = pascal(w2_pressure) * 1.5;
    EXPECT_EQ(w2.set(), 0);
    calculate_and_check();
    EXPECT_NEAR(inlet("B-W2").gas_rate, w2_gas, w2_gas * 1e-5);
    EXPECT_NEAR(pressure_at("W2"), psia(w2.slot[2]), psia(w2.slot[2]) * 1e-5);

    // A well whose name holds a blank is found by the engine: its temperature and rates move.
    Boundary well3(well("Well 3"));
    well3.slot[3] = 360.0;
    well3.slot[4] = 1.5;
    well3.slot[5] = 0.01;
    well3.slot[6] = 0.01;
    EXPECT_EQ(well3.set(), 0);
    calculate_and_check();
    EXPECT_NEAR(inlet("B-W3").temperature, fahrenheit(360.0), 1e-3);
    EXPECT_NEAR(inlet("B-W3").gas_rate, scf_per_day(1.5), scf_per_day(1.5) * 1e-5);
    // Oil from the gas-oil ratio, water from the cut.
    EXPECT_NEAR(inlet("B-W3").oil_rate, 0.01 * 86400.0 * 6.29, 0.01 * 86400.0 * 6.29 * 1e-4);
    EXPECT_NEAR(inlet("B-W3").water_rate, 0.01 * 86400.0 * 6.29, 0.01 * 86400.0 * 6.29 * 1e-4);
}

TEST_P(BoundaryCoupling, DensitiesContentsAndCompositionsReachTheEngine) {
    // Densities and contents by volume for W4.
    Boundary w4(well("W4"));
    w4.slot[7] = 0.9;
    w4.slot[8] = 800.0;
    w4.slot[9] = 1010.0;
    w4.slot[14] = 0.03;
    w4.slot[15] = 0.002;
    w4.slot[16] = 0.01;
    EXPECT_EQ(w4.set(), 0);

    // Contents by mass for W1: the last solved rates of its branch come back with the contents by volume.
    const float w1_gas = inlet("B-W1").gas_rate;
    Boundary w1(well("W1"));
    w1.slot[7] = 0.8;
    w1.slot[11] = 0.05;
    EXPECT_EQ(w1.set(), 0);
    EXPECT_NEAR(w1.slot[4], 2.0, 2e-5);
    EXPECT_NEAR(w1_gas, 6102432.0, 61.0);                // 2 sm3/s is 2 x 86400 x 35.315 scf/d
    EXPECT_DOUBLE_EQ(w1.slot[14], 0.02140889844296517);  // 0.05 x 0.8 / 1.86838197708 (CO2's density as a float)

    // Mole fractions for W1's lean gas (nitrogen, carbon dioxide, methane, ethane, ...): mass fractions back.
    Boundary w1_moles(well("W1"));
    w1_moles.moles[2] = 0.5;
    w1_moles.moles[3] = 0.5;
    EXPECT_EQ(w1_moles.set(), 0);
    EXPECT_NEAR(w1_moles.masses[2], 0.348, 5e-4);
    EXPECT_NEAR(w1_moles.masses[3], 0.652, 5e-4);

    // Mass fractions for W2's sour gas: a PVT table beside the model, which the engine takes up.
    Boundary w2(well("W2"));
    const double sour[6] = {0.01, 0.30, 0.05, 0.50, 0.10, 0.04};
    for (int i = 0; i < 6; ++i) w2.masses[i] = sour[i];
    EXPECT_EQ(w2.set(), 0);
    EXPECT_TRUE(test::exists(dir_.file("B-W2.PTT")));

    calculate_and_check();
    const BranchEndSolution& b4 = inlet("B-W4");
    EXPECT_NEAR(b4.property(1), 0.9, 1e-4);     // gas density, kg/m3
    EXPECT_NEAR(b4.property(3), 800.0, 1e-2);   // oil
    EXPECT_NEAR(b4.property(2), 1010.0, 1e-2);  // water
    EXPECT_NEAR(b4.property(4), 0.002, 1e-7);   // H2S
    EXPECT_NEAR(b4.property(5), 0.03, 1e-7);    // CO2
    EXPECT_NEAR(b4.property(6), 0.01, 1e-7);    // N2
    EXPECT_NEAR(inlet("B-W1").property(5), w1.slot[14], 1e-7);
    // The engine names the composition the PVT table holds; its carbon dioxide is the one defined.
    int32_t handle = branch_solution(found_tap("B-W2", 1) - 1000).composition_handle;
    EXPECT_GE(handle, 101);
    const double weights[6] = {28.0134, 44.0099, 34.0758, 16.0427, 30.0696, 44.0965};
    double moles = 0.0;
    for (int i = 0; i < 6; ++i) moles += sour[i] / weights[i];
    EXPECT_NEAR(inlet("B-W2").property(5), sour[1] / weights[1] / moles, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Once, BoundaryCoupling, test::fast_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
