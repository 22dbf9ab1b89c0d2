// NXCOMP: a branch's compressor power from the plot-case values.
#include <gtest/gtest.h>

#include "interface/state.h"
#include "nxlink.h"

namespace nx {
namespace {

class CompressorPower : public ::testing::Test {
protected:
    void SetUp() override {
        BRANCH_LIST.count = 2;
        BRANCH_LIST.at(1).name = TextView("B1");
        BRANCH_LIST.at(2).name = TextView("Comp");
        WELL_LIST.count = 1;
        WELL_LIST.at(1).name = TextView("W1");
        plot_case(1).value = 0.0f;
        plot_case(2).value = 1.341f;
    }
    void TearDown() override {
        BRANCH_LIST.count = 0;
        WELL_LIST.count = 0;
        plot_case(2).value = 0.0f;
    }
};

TEST_F(CompressorPower, ConvertsTheStoredHorsepowerToWatts) {
    double power = -1.0;
    int32_t status = 9;
    NXCOMP("comp  ", 6, &power, &status);  // case and trailing blanks do not matter
    EXPECT_EQ(status, 0);
    EXPECT_DOUBLE_EQ(power, static_cast<double>(1.341f * 1000.0f / 1.341f));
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
