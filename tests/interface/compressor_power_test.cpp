// NXCOMP: a branch's compressor power from the plot-case values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "model/plot_requests.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "support/network_lists.h"

namespace nx {
namespace {

class CompressorPower : public ::testing::Test {
protected:
    void SetUp() override {
        test::replace_list(test::ListKind::branches, {"B1", "Comp"});
        test::replace_list(test::ListKind::wells, {"W1"});
        set_plot_case(1, {1, PLOT_KIND_COMPRESSOR_POWER, 0.0f});
        set_plot_case(2, {2, PLOT_KIND_COMPRESSOR_POWER, 1.341f});
    }
    void TearDown() override {
        clear_network_lists();
        reset_plot_cases();
    }
};

TEST_F(CompressorPower, ConvertsTheStoredHorsepowerToWatts) {
    double power = -1.0;
    int32_t status = 9;
    NXCOMP("comp  ", 6, &power, &status);  // case and trailing blanks do not matter
    EXPECT_EQ(status, 0);
    EXPECT_EQ(power, 1000.0);  // 1.341 hp is 1 kW: 1.341 x 1000 / 1.341 W
}

// The conversion is single precision: each product and quotient rounds to a
// float before the result widens to a double. The expected bits were computed
// natively; arithmetic that kept extended precision (x87) differs in the last
// bits of every row.
TEST_F(CompressorPower, ConversionRoundsToSinglePrecisionBitForBit) {
    const struct {
        float horsepower;
        uint64_t watts_bits;
    } rows[] = {
        {0.0137f, 0x40246eb940000000},   // 10.216257095336914 (x87: 10.216256830643598)
        {123.456f, 0x40f679ea40000000},  // 92062.640625
        {0.1f, 0x4052a48ee0000000},      // 74.571220397949219
        {2500.5f, 0x413c73cd40000000},   // 1864653.25
        {42.0f, 0x40de95fa60000000},     // 31319.912109375
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.horsepower);
        set_plot_case(2, {2, PLOT_KIND_COMPRESSOR_POWER, row.horsepower});
        double power = -1.0;
        int32_t status = 9;
        NXCOMP("Comp", 4, &power, &status);
        ASSERT_EQ(status, 0);
        uint64_t bits = 0;
        std::memcpy(&bits, &power, sizeof bits);
        EXPECT_EQ(bits, row.watts_bits) << std::hexfloat << power;
    }
}

TEST_F(CompressorPower, BranchNeverReadGivesZeroWithDone) {
    double power = -1.0;
    int32_t status = 9;
    NXCOMP("B1", 2, &power, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(power, 0.0);
}

TEST_F(CompressorPower, NameOfAWellOrOfNothingGivesZeroWithNotFound) {
    for (const char* name : {"W1", "nothing", ""}) {
        SCOPED_TRACE(name);
        double power = -1.0;
        int32_t status = 9;
        NXCOMP(name, int32_t(strlen(name)), &power, &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(power, 0.0);
    }
}

}  // namespace
}  // namespace nx
