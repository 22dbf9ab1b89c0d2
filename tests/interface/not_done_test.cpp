// A calculation that is not done changes nothing the host reads, never hangs
// and says why: inputs that could not all be written start no engine, a model
// folder that is gone is not handed to a resident engine, and a PVT table file
// is cleared before the composition manager writes it; against the stand-in
// engine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "child/child_program.h"
#include "cycle/calculation_cycle.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "readers/solution_reader.h"
#include "support/faulty_files.h"
#include "support/test_support.h"
#include "support/wait_modes.h"

namespace nx {
namespace {

namespace fs = std::filesystem;

const char MODEL[] =
    "source name=W1 fluid=1 gas=2.0 temp=70\n"
    "source name=W2 fluid=2 gas=1.2 temp=65\n"
    "sink name=SEP pressure=3.0e6\n"
    "branch name=BW1 file=BW1.WEL start=W1 end=M1 resistance=2.0e5\n"
    "branch name=BW2 file=BW2.WEL start=W2 end=M1 resistance=3.0e5\n"
    "branch name=EXPORT start=M1 end=SEP resistance=2.0e4\n";

double scf_per_day(double sm3_per_s) { return sm3_per_s * 86400.0 * 35.315; }

// What NXGET gives for a tap.
struct TapState {
    double v[22] = {};
    double masses[50] = {}, moles[50] = {};
    int32_t status = -1;
};

class CalculationNotDone : public test::InEachWaitMode {
protected:
    void SetUp() override {
        test::write_file(model_dir_.file("NET.TNT"), MODEL);
        std::string engine = test::standin_engine();
        int32_t status = 0;
        NXSETENGINEPATH(engine.c_str(), int32_t(engine.size()), &status);
    }
    void TearDown() override {
        int32_t status = 0;
        NXEND(&status);
        NXSETENGINEPATH("", 0, &status);
        set_memory_resident(0.0f);
    }

    static void set_memory_resident(float count) {
        int32_t status = 0;
        NXSETPROPS("MEMRES", 6, &count, &status);
    }
    static void start(std::string directory) {
        int32_t status = 999;
        NXINI(directory.data(), int32_t(directory.size()), "NET.TNT", 7, &status);
        ASSERT_EQ(status, 0);
    }
    static int32_t calculate() {
        int32_t status = 9;
        NXCALC(&status);
        return status;
    }
    static int32_t tap_of(const char* name, int32_t type) {
        int32_t net = 1001, id = 0, status = 0;
        ::NXTAPID(name, int32_t(std::strlen(name)), &type, &net, &id, &status);
        return status == 0 ? id : 0;
    }
    // W1's gas rate for the next calculation, in sm3/s, and its fluid by mass
    // when given; NXSET's status.
    static int32_t set_w1(double gas, bool with_masses = false) {
        int32_t tap = tap_of("W1", 3);
        double slot[18] = {};
        double moles[50] = {}, masses[50] = {};
        if (with_masses) masses[0] = masses[1] = 0.5;
        int32_t status = -7;
        slot[4] = gas;
        ::NXSET(&tap, &slot[2], &slot[3], &slot[4], &slot[5], &slot[6], &slot[7], &slot[8], &slot[9], &slot[10],
                &slot[11], &slot[12], &slot[13], &slot[14], &slot[15], &slot[16], &slot[17], moles, masses, &status);
        return status;
    }
    static TapState get(const char* well) {
        TapState s;
        int32_t tap = tap_of(well, 3);
        double* v = s.v;
        NXGET(&tap, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
              &v[13], &v[14], &v[15], &v[16], &v[17], &v[18], &v[19], &v[20], &v[21], s.masses, s.moles, &s.status);
        return s;
    }
    // The gas the engine found entering BW1, in sm3/s.
    static double bw1_gas() {
        return branch_solution(tap_of("BW1", 1) - 1000).end(BRANCH_INLET).gas_rate / scf_per_day(1.0);
    }
    std::string model_file(const char* ending) const { return model_dir_.file(std::string("NET.") + ending); }

    test::TempDir model_dir_;
};

// Nothing is waited for here: these run once, with fast waits.
class InputsNotWritten : public CalculationNotDone {};

// Each way the inputs of a calculation can fail to be written, with a batch and
// a resident engine: NXCALC gives 1, no engine is started or handed the
// calculation (the solution file is deleted before either, and stays), NXGET
// gives the values of the last calculation done and says so, and the next
// calculation starts from the model's own values.
TEST_P(InputsNotWritten, StartNoEngineAndKeepTheLastDoneValues) {
    const struct {
        const char* why;
        test::FileFault fault;
        const char* message;
        bool with_masses;
    } faults[] = {
        {"a keyword file cannot be written",
         {test::FileCall::write, ".U2P", 1, test::FROM_THEN_ON},
         "ERROR : Keyword file ",
         false},
        {"the model's working copy cannot be made",
         {test::FileCall::open, ".TN1", 1, test::FROM_THEN_ON},
         "ERROR : Network model file ",
         false},
        {"the rewritten model cannot take its place",
         {test::FileCall::rename, ".TN1", 1, test::FROM_THEN_ON},
         "ERROR : Network model file ",
         false},
        {"the PVT table file there cannot be removed",
         {test::FileCall::remove, ".PTT", 1, test::FROM_THEN_ON},
         "ERROR : PVT file ",
         true},
    };
    for (bool resident : {false, true}) {
        for (const auto& row : faults) {
            SCOPED_TRACE(std::string(resident ? "resident: " : "batch: ") + row.why);
            start(model_dir_.path());
            set_memory_resident(resident ? 5.0f : 0.0f);  // after NXINI, which sets batch runs
            ASSERT_EQ(set_w1(1.7), 0);
            ASSERT_EQ(calculate(), 0);
            const uint32_t done = calculation_number();
            const double gas_done = bw1_gas();
            const TapState w1_done = get("W1");
            const std::string solution_done = test::read_file(model_file("PNS"));
            ASSERT_FALSE(solution_done.empty());

            if (row.with_masses) test::write_file(model_dir_.file("BW1.PTT"), "an earlier table");
            test::MessageRecorder messages;
            {
                test::FaultyFiles files;
                files.fail(row.fault);
                EXPECT_EQ(set_w1(0.5, row.with_masses), row.with_masses ? 1 : 0);
                EXPECT_EQ(calculate(), 1);
            }
            EXPECT_GE(messages.count_starting_with(row.message), 1);
            EXPECT_EQ(messages.count_starting_with("Launching : "), 0);
            EXPECT_EQ(messages.count_starting_with("Waiting for OXR Engine"), 0);
            EXPECT_EQ(test::read_file(model_file("PNS")), solution_done);
            EXPECT_EQ(bw1_gas(), gas_done);
            const TapState w1 = get("W1");
            EXPECT_EQ(w1.status, 0);
            for (int k = 0; k < 22; ++k) EXPECT_EQ(w1.v[k], w1_done.v[k]) << "slot " << k + 2;
            EXPECT_EQ(messages.count_starting_with("WARNING : The last calculation (" +
                                                   std::to_string(calculation_number()) +
                                                   ") was not done; NXGET gives the values of calculation " +
                                                   std::to_string(done) + ", the last one done"),
                      1);
            EXPECT_EQ(test::read_file(model_file("TNT")), MODEL);

            // Nothing of the calculation not done reaches the next one.
            EXPECT_EQ(calculate(), 0);
            EXPECT_NEAR(bw1_gas(), 2.0, 2e-5);
            int32_t status = 0;
            NXEND(&status);
        }
    }
}

// After a calculation not done, NXGET's notice says which calculation's values
// it gives: those of the last one done while no answer was read since; the
// zeroed rates of an engine that left no solution; what was read of an answer
// that is no solution.
TEST_P(InputsNotWritten, NxgetSaysWhichCalculationsValuesItGives) {
    start(model_dir_.path());
    ASSERT_EQ(set_w1(1.7), 0);
    ASSERT_EQ(calculate(), 0);
    const uint32_t done = calculation_number();
    const double gas_done = bw1_gas();
    const std::string failed_solve = "answer\n----\nPNSA MI NETWORK 0 FAILED F\n";
    const struct {
        const char* why;
        std::string engine;
        std::string control;  // for the child engine
        std::string notice;   // after "WARNING : The last calculation (n) was not done; "
        double gas;           // BW1's gas after it
    } rows[] = {
        {"the engine cannot be found", model_dir_.file("no-engine.exe"), "",
         "NXGET gives the values of calculation " + std::to_string(done) + ", the last one done", gas_done},
        {"the engine leaves no solution", test::child_program(), "silent\n",
         "the engine left no solution in calculation {n}, so NXGET gives zero rates and pressures", 0.0},
        // The rates zeroed before are kept: a failed solve names none.
        {"the engine's solve failed", test::child_program(), failed_solve,
         "NXGET gives what was read of the engine's answer in calculation {n}, which was not done", 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        int32_t status = 0;
        NXSETENGINEPATH(row.engine.c_str(), int32_t(row.engine.size()), &status);
        test::write_file(model_dir_.file("engine-control.txt"), row.control);
        test::MessageRecorder messages;
        EXPECT_EQ(calculate(), 1);
        const std::string n = std::to_string(calculation_number());
        std::string notice = row.notice;
        if (notice.find("{n}") != std::string::npos) notice.replace(notice.find("{n}"), 3, n);
        EXPECT_EQ(get("W1").status, 0);
        EXPECT_EQ(get("W2").status, 0);
        EXPECT_EQ(messages.count_starting_with("WARNING : The last calculation (" + n + ") was not done; " + notice),
                  1);
        EXPECT_EQ(messages.count_starting_with("WARNING : The last calculation ("), 1);  // once per calculation
        EXPECT_EQ(bw1_gas(), row.gas);
    }
    // A calculation after them that starts no engine gives the last one read.
    test::MessageRecorder messages;
    const std::string missing = model_dir_.file("no-engine.exe");
    int32_t status = 0;
    NXSETENGINEPATH(missing.c_str(), int32_t(missing.size()), &status);
    EXPECT_EQ(calculate(), 1);
    get("W1");
    EXPECT_EQ(messages.count_starting_with("WARNING : The last calculation (" + std::to_string(calculation_number()) +
                                           ") was not done; NXGET gives what was read of the engine's answer in "
                                           "calculation " +
                                           std::to_string(calculation_number() - 1)),
              1);
}

// Resident engine and a model whose text file (or folder) is missing: NXCALC
// gives 1 at once with the message, and no command file is handed over;
// nothing retries without an end. A batch engine is still started on it.
TEST_P(CalculationNotDone, MissingModelIsNotDoneAtOnceWithAResidentEngine) {
    const std::string gone = model_dir_.file("gone");
    const std::string gone_model = gone + platform::DIRECTORY_SEPARATOR + "NET.TNT";
    const std::string missing = " does not exist; no calculation is done until it does";
    {
        SCOPED_TRACE("started on a folder that does not exist");
        test::MessageRecorder messages;
        start(gone);  // NXINI's calculation, a batch run
        EXPECT_GE(messages.count_starting_with("ERROR : Network model file " + gone_model +
                                               " does not exist; the engine is still started on it"),
                  1);
        EXPECT_EQ(messages.count_starting_with("Launching : "), 1);
        set_memory_resident(5.0f);  // after NXINI, which sets batch runs
        messages.clear();
        EXPECT_EQ(calculate(), 1);
        EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + gone_model + missing), 1);
        EXPECT_EQ(messages.count_starting_with("Launching : "), 0);
        EXPECT_FALSE(test::exists(gone));
    }
    test::TempDir other;
    auto in_other = [&](const char* name) { return other.file(name); };
    test::write_file(in_other("NET.TNT"), MODEL);
    start(other.path());
    set_memory_resident(5.0f);
    ASSERT_EQ(calculate(), 0);
    {
        SCOPED_TRACE("the model text file removed while an engine serves");
        fs::remove(in_other("NET.TNT"));
        const std::string solution = test::read_file(in_other("NET.PNS"));
        test::MessageRecorder messages;
        EXPECT_EQ(calculate(), 1);
        EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + in_other("NET.TNT") + missing), 1);
        EXPECT_EQ(test::read_file(in_other("NET.PNS")), solution);  // not handed over
        EXPECT_FALSE(test::exists(in_other("NET.CMD")));
    }
#if !defined(_WIN32)
    // (On Windows the serving engine's open log keeps the folder in place.)
    {
        SCOPED_TRACE("the folder removed while an engine serves");
        fs::remove_all(other.path());
        test::MessageRecorder messages;
        EXPECT_EQ(calculate(), 1);
        EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + in_other("NET.TNT") + missing), 1);
    }
#endif
    {
        SCOPED_TRACE("a model set to a folder that does not exist");
        test::MessageRecorder messages;
        int32_t status = 0;
        NXSETNETMODEL(gone_model.c_str(), int32_t(gone_model.size()), &status);
        EXPECT_EQ(calculate(), 1);
        EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + gone_model + missing), 1);
    }
    int32_t status = 0;
    NXEND(&status);                        // the engine lets go of the folder
    fs::create_directories(other.path());  // for the temporary folder's own clean-up
}

// A command file that will not go into place is tried a few times, then the
// calculation is given up with a message and nothing is waited for.
TEST_P(CalculationNotDone, CommandFileThatWillNotGoIntoPlaceEndsTheCalculation) {
    start(model_dir_.path());
    set_memory_resident(5.0f);
    ASSERT_EQ(calculate(), 0);
    test::MessageRecorder messages;
    {
        test::FaultyFiles files;
        files.fail({test::FileCall::rename, ".CMD", 1, test::FROM_THEN_ON});
        EXPECT_EQ(calculate(), 1);
    }
    EXPECT_EQ(messages.count_starting_with("ERROR : Command file " + model_file("CMD") +
                                           " could not be put in place for the engine; this calculation is not done"),
              1);
    EXPECT_EQ(messages.count_starting_with("Waiting for OXR Engine"), 0);
    EXPECT_EQ(calculate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Waits, CalculationNotDone, test::every_wait_mode(), test::wait_mode_name);
INSTANTIATE_TEST_SUITE_P(Once, InputsNotWritten, test::fast_wait_mode(), test::wait_mode_name);

// The PVT table file's name is cleared before the composition manager writes
// it: a link there is not written through, a dangling one creates nothing, and
// what cannot be cleared (a folder, a FIFO) ends NXSET with 1 at once and
// leaves the next calculation not done, without an engine.
class PvtTableFile : public CalculationNotDone {};

TEST_P(PvtTableFile, NameIsClearedBeforeTheCompositionManagerWritesIt) {
    test::TempDir outside;
    const std::string victim = outside.file("victim.txt");
    const std::string pvt = model_dir_.file("BW1.PTT");
    struct Case {
        const char* what;
        enum { link, dangling_link, folder, fifo } kind;
        bool cleared;
    } cases[] = {
        {"a folder", Case::folder, false},
#if !defined(_WIN32)
        {"a link to a file outside the folder", Case::link, true},
        {"a dangling link", Case::dangling_link, true},
        {"a FIFO", Case::fifo, false},
#endif
    };
    start(model_dir_.path());
    ASSERT_EQ(calculate(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(victim, "outside");
        switch (c.kind) {
            case Case::folder: fs::create_directory(pvt); break;
            case Case::link: fs::create_symlink(victim, pvt); break;
            case Case::dangling_link:
                fs::remove(victim);
                fs::create_symlink(victim, pvt);
                break;
            case Case::fifo:
#if !defined(_WIN32)
                ASSERT_EQ(mkfifo(pvt.c_str(), 0600), 0);
#endif
                break;
        }
        test::MessageRecorder messages;
        EXPECT_EQ(set_w1(0.5, true), c.cleared ? 0 : 1);
        if (c.kind == Case::dangling_link)
            EXPECT_FALSE(test::exists(victim));
        else
            EXPECT_EQ(test::read_file(victim), "outside");
        if (c.cleared) {
            EXPECT_FALSE(fs::is_symlink(pvt));
            EXPECT_TRUE(fs::is_regular_file(pvt));
            EXPECT_EQ(calculate(), 0);
        } else {
            EXPECT_EQ(messages.count_starting_with("ERROR : " + pvt + " is not a regular file"), 1);
            EXPECT_EQ(calculate(), 1);
            EXPECT_EQ(messages.count_starting_with("Waiting for OXR Engine"), 0);
        }
        fs::remove(pvt);
    }
}

INSTANTIATE_TEST_SUITE_P(Once, PvtTableFile, test::fast_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
