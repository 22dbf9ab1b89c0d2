// The model the engine solves is the one the library edits, writes beside and
// reads: a model set after the start, a second start on another model, writes
// of a calculation's inputs that fail, and what NXGET says after a calculation
// that was not done; against the stand-in engine.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mount.h>
#endif

#include "engine/engine_run.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "platform/platform.h"
#include "readers/solution_reader.h"
#include "support/coupling_fixture.h"
#include "support/faulty_files.h"
#include "support/test_support.h"
#include "support/wait_modes.h"

namespace nx {
namespace {

namespace fs = std::filesystem;

// The same network twice, W1 giving other gas of its own in each.
const char MODEL_A[] =
    "source name=W1 fluid=1 gas=2.0 temp=70\r\n"
    "source name=W2 fluid=2 gas=1.2 temp=65\r\n"
    "sink name=SEP pressure=3.0e6\r\n"
    "branch name=BW1 file=BW1.WEL start=W1 end=M1 resistance=2.0e5\r\n"
    "branch name=BW2 file=BW2.WEL start=W2 end=M1 resistance=3.0e5\r\n"
    "branch name=EXPORT start=M1 end=SEP resistance=2.0e4\r\n";
const char MODEL_B[] =
    "source name=W1 fluid=1 gas=0.3 temp=70\n"
    "source name=W2 fluid=2 gas=1.2 temp=65\n"
    "sink name=SEP pressure=3.0e6\n"
    "branch name=BW1 file=BW1.WEL start=W1 end=M1 resistance=2.0e5\n"
    "branch name=BW2 file=BW2.WEL start=W2 end=M1 resistance=3.0e5\n"
    "branch name=EXPORT start=M1 end=SEP resistance=2.0e4\n";

double scf_per_day(double sm3_per_s) { return sm3_per_s * 86400.0 * 35.315; }

std::vector<std::string> files_ending(const std::string& folder, const std::string& ending) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back(name);
    }
    return found;
}

// Not a test of waiting: it runs once, with fast waits.
class ModelChange : public test::CouplingTest {
protected:
    void SetUp() override {
        test::write_file(a_.file("NET.TNT"), MODEL_A);
        test::write_file(b_.file("NET.TNT"), MODEL_B);
        use_engine(test::standin_engine());
    }

    static void start_on(const std::string& folder) { ASSERT_EQ(start(folder, "NET.TNT"), 0); }
    static void set_model(const std::string& path) {
        int32_t status = 0;
        NXSETNETMODEL(path.c_str(), int32_t(path.size()), &status);
    }
    // W1's gas rate for this calculation, in sm3/s.
    static void set_w1_gas(double sm3_per_s) {
        int32_t tap = tap_of("W1", 3);
        double slot[18] = {};
        double moles[50] = {}, masses[50] = {};
        int32_t status = -7;
        slot[4] = sm3_per_s;
        ::NXSET(&tap, &slot[2], &slot[3], &slot[4], &slot[5], &slot[6], &slot[7], &slot[8], &slot[9], &slot[10],
                &slot[11], &slot[12], &slot[13], &slot[14], &slot[15], &slot[16], &slot[17], moles, masses, &status);
        ASSERT_EQ(status, 0);
    }
    // The gas the engine found entering BW1, in sm3/s.
    static double bw1_gas() {
        return branch_solution(tap_of("BW1", 1) - 1000).end(BRANCH_INLET).gas_rate / scf_per_day(1.0);
    }
    // The folder as the coupling leaves it between calculations: the model as
    // it was, and its backup only while it is in use.
    static void expect_left_alone(const test::TempDir& folder, const std::string& model, bool in_use) {
        EXPECT_EQ(test::read_file(folder.file("NET.TNT")), model);
        EXPECT_EQ(test::exists(folder.file("NET.TNB")), in_use);
        for (const char* left : {"NET.TNJ", "NET.TN1", "NET.TJ1"})
            EXPECT_FALSE(test::exists(folder.file(left))) << left;
        EXPECT_TRUE(files_ending(folder.path(), ".U2P").empty());
    }

    test::TempDir a_, b_;
};

// The host's values reach the model set after the start, batch or resident,
// whether NXSET came before or after the change; the first model is put back
// and loses its backups.
TEST_P(ModelChange, ModelSetAfterTheStartIsTheOneEditedSolvedAndRead) {
    const struct {
        const char* why;
        bool resident;
        bool set_before_change;
    } rows[] = {
        {"batch, values given after the change", false, false},
        {"batch, values given before the change", false, true},
        {"resident, values given after the change", true, false},
        {"resident, values given before the change", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        test::MessageRecorder messages;
        start_on(a_.path());
        if (row.resident) {
            set_memory_resident(5.0f);
            ASSERT_EQ(calculate(), 0);
            ASSERT_NE(engine_slot(1), 0);
        }
        if (row.set_before_change) set_w1_gas(1.7);
        set_model(b_.file("NET.TNT"));
        if (!row.set_before_change) set_w1_gas(1.7);
        expect_left_alone(a_, MODEL_A, false);
        EXPECT_TRUE(test::exists(b_.file("NET.TNB")));

        EXPECT_EQ(calculate(), 0);
        EXPECT_NEAR(bw1_gas(), 1.7, 1.7e-5);
        EXPECT_TRUE(test::exists(b_.file("NET.PNS")));
        EXPECT_EQ(files_ending(b_.path(), ".PLC").size(), 3u);
        EXPECT_EQ(calculate(), 0);
        EXPECT_NEAR(bw1_gas(), 0.3, 0.3e-5);  // the new model's own
        expect_left_alone(a_, MODEL_A, false);
        expect_left_alone(b_, MODEL_B, true);
        if (row.resident) {
            EXPECT_NE(engine_slot(1), 0);
        }

        int32_t status = 0;
        NXEND(&status);
        expect_left_alone(b_, MODEL_B, false);
        EXPECT_EQ(messages.count_starting_with("ERROR"), 0);
        EXPECT_EQ(messages.count_starting_with("WARNING : Network model set after NXINI"), 0);
        set_memory_resident(0.0f);
    }
}

// The tap lists stay as NXINI took them: ids keep their names, and a model that
// declares other names is named in a warning.
TEST_P(ModelChange, ModelWithOtherNamesKeepsTheListsWithAWarning) {
    test::write_file(b_.file("NET.TNT"),
                     "source name=W1 gas=0.3\nsource name=W9 gas=1\nsink name=SEP\n"
                     "branch name=BW1 start=W1 end=SEP\nbranch name=BW9 start=W9 end=SEP\n");
    start_on(a_.path());
    const int32_t w2 = tap_of("W2", 3);
    ASSERT_NE(w2, 0);
    test::MessageRecorder messages;
    set_model(b_.file("NET.TNT"));
    EXPECT_EQ(messages.count_starting_with("WARNING : Network model set after NXINI declares other wells, branches or "
                                           "nodes; the tap ids keep the names listed before : " +
                                           b_.file("NET.TNT")),
              1);
    EXPECT_EQ(tap_of("W2", 3), w2);
    EXPECT_EQ(tap_of("W9", 3), 0);
    EXPECT_EQ(well_list().count, 3);
}

// A second start on another model puts the first back and removes its backups.
TEST_P(ModelChange, SecondStartOnAnotherModelLeavesTheFirstAsItWas) {
    start_on(a_.path());
    ASSERT_EQ(calculate(), 0);
    start_on(b_.path());
    expect_left_alone(a_, MODEL_A, false);
    expect_left_alone(b_, MODEL_B, true);
    EXPECT_EQ(calculate(), 0);
    EXPECT_NEAR(bw1_gas(), 0.3, 0.3e-5);
}

// ---- Writes of a calculation's inputs that fail ----

TEST_P(ModelChange, KeywordFileNotWrittenWholeLeavesTheCalculationNotDone) {
    start_on(a_.path());
    {
        test::FaultyFiles files;
        files.fail({test::FileCall::write, ".U2P", 1, test::FROM_THEN_ON});
        test::MessageRecorder messages;
        set_w1_gas(1.7);
        EXPECT_EQ(calculate(), 1);
        EXPECT_GE(
            messages.count_starting_with("ERROR : Keyword file " + a_.file("BW1.U2P") + " could not be written whole"),
            1);
        files.clear_faults();
        EXPECT_EQ(calculate(), 0);
    }
    expect_left_alone(a_, MODEL_A, true);
}

// A real file system that fills up: a calculation is done only with the values
// it was given, none is carried into the next, and once there is room again the
// model is as it was and calculations are done.
TEST_P(ModelChange, FullFileSystemNeverGivesADoneCalculationOtherValues) {
#if !defined(__linux__)
    GTEST_SKIP() << "a small file system is mounted for this test only on Linux";
#else
    const std::string small = a_.file("small");
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no small file system: mounting a tmpfs failed (" << std::strerror(errno)
                     << "; it needs root or CAP_SYS_ADMIN)";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string model = small + "/NET.TNT";
    test::write_file(model, MODEL_A);
    start_on(small);
    ASSERT_EQ(calculate(), 0);
    const std::string filler = small + "/filler";
    for (int left_kib : {8, 12, 16, 20, 24}) {
        SCOPED_TRACE(left_kib);
        std::remove(filler.c_str());
        auto available = fs::space(small).available;
        ASSERT_GT(available, uintmax_t(left_kib) * 1024);
        test::write_file(filler, std::string(size_t(available - uintmax_t(left_kib) * 1024), 'f'));
        for (int step = 0; step < 4; ++step) {
            SCOPED_TRACE(step);
            // Values on even steps only: an odd step done must show the model's own.
            const double given = 1.0 + 0.1 * step;
            if (step % 2 == 0) set_w1_gas(given);
            if (calculate() == 0) {
                EXPECT_NEAR(bw1_gas(), step % 2 == 0 ? given : 2.0, 1e-4);
            }
        }
    }
    std::remove(filler.c_str());
    set_w1_gas(1.7);
    EXPECT_EQ(calculate(), 0);
    EXPECT_NEAR(bw1_gas(), 1.7, 1.7e-5);
    EXPECT_EQ(calculate(), 0);
    EXPECT_NEAR(bw1_gas(), 2.0, 2e-5);
    EXPECT_EQ(test::read_file(model), MODEL_A);
    int32_t status = 0;
    NXEND(&status);
    EXPECT_FALSE(test::exists(small + "/NET.TNB"));
    EXPECT_EQ(test::read_file(model), MODEL_A);
#endif
}

// ---- After a calculation that was not done ----

// NXGET of every well, twice over.
void get_every_well_twice() {
    for (int round = 0; round < 2; ++round)
        for (int32_t k = 1; k <= well_list().count; ++k) {
            int32_t tap = 3000 + k, status = -1;
            double v[22] = {}, masses[50] = {}, moles[50] = {};
            NXGET(&tap, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                  &v[13], &v[14], &v[15], &v[16], &v[17], &v[18], &v[19], &v[20], &v[21], masses, moles, &status);
        }
}

// Each cause is said once per calculation, however many taps are asked for:
// that the values are not this calculation's, and each error of the
// composition manager (here about the composition no solution has named yet).
TEST_P(ModelChange, NotDoneCalculationIsToldOncePerCalculationByNxget) {
    const std::string missing = a_.file("no-engine.exe");
    int32_t status = 0;
    NXSETENGINEPATH(missing.c_str(), int32_t(missing.size()), &status);
    const std::string previous_values = "WARNING : The last calculation (";
    const std::string composition_error = "ERROR : IN composition manager.";
    reset_solution_tables();  // no composition named yet, whatever ran before in this process
    test::MessageRecorder messages;
    start_on(a_.path());
    get_every_well_twice();
    EXPECT_EQ(messages.count_starting_with(previous_values), 1);
    const int errors = messages.count_starting_with(composition_error);
    EXPECT_GE(errors, 1);
    EXPECT_LT(errors, 2 * well_list().count);  // not one per call

    EXPECT_EQ(calculate(), 1);
    get_every_well_twice();
    EXPECT_EQ(messages.count_starting_with(previous_values), 2);
    EXPECT_EQ(messages.count_starting_with(composition_error), 2 * errors);

    std::string engine = test::standin_engine();
    NXSETENGINEPATH(engine.c_str(), int32_t(engine.size()), &status);
    EXPECT_EQ(calculate(), 0);
    messages.clear();
    get_every_well_twice();
    EXPECT_TRUE(messages.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Once, ModelChange, test::fast_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
