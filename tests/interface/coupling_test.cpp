// A whole coupling against the stand-in engine: NXINI, a calculation, NXEND,
// checked through the exports, the solution tables and the files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "interface/tap_ids.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "platform/platform.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"
#include "support/environment.h"
#include "support/test_support.h"
#include "util/messages.h"

namespace nx {
namespace {

namespace fs = std::filesystem;

// Two wells through a manifold and a compressor to one separator. The line
// ends and spacing are the user's own: the file must come back byte for byte.
const char MODEL[] =
    "! small gathering network\r\n"
    "source name=W1 fluid=1 gas=2.0 temp=70\r\n"
    "source name=W2 fluid=2 gas=1.2 temp=65   \r\n"
    "sink name=SEP pressure=3.0e6\r\n"
    "branch name=BW1 file=BW1.WEL start=W1 end=M1 resistance=2.0e5 length=1500\r\n"
    "branch name=BW2 file=BW2.WEL start=W2 end=M1 resistance=3.0e5 length=2500\r\n"
    "branch name=EXPORT start=M1 end=SEP resistance=2.0e4 compressor=1.6 length=12000\r\n";

std::string engine_program() {
#if defined(_WIN32)
    return test::bin_dir() + "\\OXR.EXE";
#else
    return test::bin_dir() + "/oxr";
#endif
}

class Coupling : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_file(model_file(), MODEL);
        int32_t status = 0;
        std::string engine = engine_program();
        NXSETENGINEPATH(engine.c_str(), int32_t(engine.size()), &status);
    }
    void TearDown() override {
        int32_t status = 0;
        NXEND(&status);
        NXSETENGINEPATH("", 0, &status);
    }
    std::string model_file() const { return dir_.file("NET.TNT"); }
    void initialise() {
        std::string directory = dir_.path();
        int32_t status = 999;
        NXINI(directory.data(), int32_t(directory.size()), "NET.TNT", 7, &status);
        ASSERT_EQ(status, 0);
    }
    int32_t branch_id(const char* name) {
        int32_t type = 1, net = 1001, id = 0, status = 0;
        ::NXTAPID(name, int32_t(strlen(name)), &type, &net, &id, &status);
        return status == 0 ? id - 1000 : 0;
    }
    std::vector<std::string> files_ending(const std::string& ending) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            std::string name = entry.path().filename().string();
            if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
                found.push_back(name);
        }
        return found;
    }

    test::TempDir dir_;
};

TEST_F(Coupling, CalculationRunsTheEngineReadsItsAnswerAndRestoresTheModel) {
    initialise();
    EXPECT_EQ(well_list().count, 3);
    EXPECT_EQ(branch_list().count, 3);

    int32_t status = 9;
    NXCALC(&status);
    EXPECT_EQ(status, 0);

    // The engine's answer reached the tables: rates at every branch end, a
    // composition for every branch, a compressor power for the export line.
    for (const char* name : {"BW1", "BW2", "EXPORT"}) {
        SCOPED_TRACE(name);
        int32_t k = branch_id(name);
        ASSERT_GT(k, 0);
        EXPECT_GT(branch_solution(k).end(1).gas_rate, 0.0f);
        EXPECT_GT(branch_solution(k).end(2).mass_rate, 0.0f);
        EXPECT_NE(branch_solution(k).composition_handle, 0);
    }
    int32_t exported = branch_id("EXPORT");
    EXPECT_NEAR(branch_solution(exported).end(1).gas_rate,
                branch_solution(branch_id("BW1")).end(2).gas_rate + branch_solution(branch_id("BW2")).end(2).gas_rate,
                branch_solution(exported).end(1).gas_rate * 1e-3);
    double power = 0.0;
    NXCOMP("EXPORT", 6, &power, &status);
    EXPECT_EQ(status, 0);
    EXPECT_GT(power, 0.0);

    // What the cycle leaves: the model as it was, its backup, the engine's
    // solution and profiles; no keyword files or working copy.
    EXPECT_EQ(test::read_file(model_file()), MODEL);
    EXPECT_TRUE(test::exists(dir_.file("NET.TNB")));
    EXPECT_TRUE(test::exists(dir_.file("NET.PNS")));
    EXPECT_EQ(files_ending(".PLC").size(), 3u);
    EXPECT_TRUE(files_ending(".U2P").empty());
    EXPECT_FALSE(test::exists(dir_.file("NET.TN1")));

    NXEND(&status);
    EXPECT_FALSE(test::exists(dir_.file("NET.TNB")));
    EXPECT_EQ(test::read_file(model_file()), MODEL);
}

TEST_F(Coupling, EngineThatCannotBeFoundIsReportedAsNotDone) {
    initialise();
    std::string missing = dir_.file("no-engine.exe");
    int32_t status = 0;
    NXSETENGINEPATH(missing.c_str(), int32_t(missing.size()), &status);
    status = 9;
    NXCALC(&status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(test::read_file(model_file()), MODEL);
}

TEST_F(Coupling, MessageLogNamesAMissingEngine) {
    initialise();
    std::string missing = dir_.file("no-engine.exe");
    int32_t status = 0;
    NXSETENGINEPATH(missing.c_str(), int32_t(missing.size()), &status);
    std::string log = dir_.file("nxlink.log");
    test::EnvironmentSetting setting(LOG_VARIABLE, log);
    NXCALC(&status);
    EXPECT_EQ(status, 1);
    std::string content = test::read_file(log);
    EXPECT_NE(content.find("] ERROR : Application not found : "), std::string::npos) << content;
    EXPECT_NE(content.find("[9 1 1] "), std::string::npos) << content;
}

}  // namespace
}  // namespace nx
