// A whole coupling against the stand-in engine: NXINI, a calculation, NXEND,
// checked through the exports, the solution tables and the files on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "child/child_program.h"
#include "engine/engine_run.h"
#include "engine/launcher.h"
#include "interface/tap_ids.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "platform/platform.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"
#include "support/coupling_fixture.h"
#include "support/environment.h"
#include "support/faulty_files.h"
#include "support/test_support.h"
#include "support/virtual_clock.h"
#include "support/wait_modes.h"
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

class Coupling : public test::CouplingTest {
protected:
    void SetUp() override {
        test::write_file(model_file(), MODEL);
        use_engine(test::standin_engine());
    }
    std::string model_file() const { return dir_.file("NET.TNT"); }
    void initialise() { ASSERT_EQ(start(dir_.path(), "NET.TNT"), 0); }
    std::vector<std::string> files_ending(const std::string& ending) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            std::string name = entry.path().filename().string();
            if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
                found.push_back(name);
        }
        return found;
    }
};

// The tests of its waits, which run in both wait modes; the others run once.
class CouplingWaits : public Coupling {};

TEST_P(Coupling, CalculationRunsTheEngineReadsItsAnswerAndRestoresTheModel) {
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
        int32_t k = branch_index(name);
        ASSERT_GT(k, 0);
        EXPECT_GT(branch_solution(k).end(1).gas_rate, 0.0f);
        EXPECT_GT(branch_solution(k).end(2).mass_rate, 0.0f);
        EXPECT_NE(branch_solution(k).composition_handle, 0);
    }
    int32_t exported = branch_index("EXPORT");
    EXPECT_NEAR(branch_solution(exported).end(1).gas_rate,
                branch_solution(branch_index("BW1")).end(2).gas_rate +
                    branch_solution(branch_index("BW2")).end(2).gas_rate,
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

TEST_P(Coupling, EngineThatCannotBeFoundIsReportedAsNotDone) {
    initialise();
    std::string missing = dir_.file("no-engine.exe");
    int32_t status = 0;
    NXSETENGINEPATH(missing.c_str(), int32_t(missing.size()), &status);
    status = 9;
    NXCALC(&status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(test::read_file(model_file()), MODEL);
    // The first calculation's profile files were deleted before this run, and
    // none is created in their place.
    EXPECT_TRUE(files_ending(".PLC").empty());
}

// A model the engine cannot solve (here a branch without its end) gives a
// solution file whose model record says so: the calculation is not done.
TEST_P(Coupling, ModelTheEngineCannotSolveIsReportedAsNotDone) {
    const std::string broken = std::string(MODEL) + "branch name=LOOSE start=M1\r\n";
    test::write_file(model_file(), broken);
    test::MessageRecorder messages;
    initialise();  // NXINI itself still reports done
    int32_t status = 9;
    NXCALC(&status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(messages.count_starting_with("WARNING : Error in reading PNS file " + dir_.file("NET.PNS")), 2);
    EXPECT_EQ(test::read_file(model_file()), broken);
}

// After the shutdown nothing is calculated until the next NXINI: no engine is
// started, every file of the model is left as it is, and the log says why.
TEST_P(Coupling, CalculationAfterShutdownIsNotDoneAndLeavesTheModelAlone) {
    test::VirtualClock clock;
    initialise();
    int32_t status = 9;
    NXEND(&status);
    std::remove(dir_.file("NET.PNS").c_str());
    test::MessageRecorder messages;
    for (int calculation = 1; calculation <= 2; ++calculation) {
        SCOPED_TRACE(calculation);
        EXPECT_EQ(calculate(), 1);
        EXPECT_EQ(test::read_file(model_file()), MODEL);
        for (const char* left : {"NET.TNB", "NET.TNJ", "NET.TN1", "NET.PNS"})
            EXPECT_FALSE(test::exists(dir_.file(left))) << left;
    }
    EXPECT_EQ(messages.count_starting_with("ERROR : No calculation after NXEND: call NXINI first."), 2);
    EXPECT_EQ(messages.count_starting_with("Launching : "), 0);
    initialise();
    EXPECT_EQ(calculate(), 0);
}

// A host that couples twice in one process: the second coupling starts as the
// first did. Its resident engine is started once and serves each hand-over
// (the first coupling's count of hand-overs is not carried over, which told the
// new engine to finish after its first answer), and a first calculation that is
// not done gives none of the first coupling's answers.
TEST_P(Coupling, SecondCouplingInTheProcessStartsAsTheFirstDid) {
    initialise();
    set_memory_resident(3.0f);
    for (int calculation = 1; calculation <= 3; ++calculation) EXPECT_EQ(calculate(), 0);
    int32_t status = 9;
    NXEND(&status);

    test::TempDir second;
    test::write_file(second.file("NET.TNT"), MODEL);
    ASSERT_EQ(start(second.path(), "NET.TNT"), 0);
    set_memory_resident(3.0f);
    test::MessageRecorder messages;
    for (int calculation = 1; calculation <= 2; ++calculation) {
        SCOPED_TRACE("second coupling, calculation " + std::to_string(calculation));
        EXPECT_EQ(calculate(), 0);
    }
    EXPECT_EQ(messages.count_starting_with("Launching : "), 1);
    EXPECT_TRUE(slot_running(ENGINE_LAUNCH_SLOT));
    NXEND(&status);

    use_engine(dir_.file("no-engine.exe"));
    initialise();
    int32_t exported = branch_index("EXPORT");
    ASSERT_GT(exported, 0);
    EXPECT_EQ(branch_solution(exported).end(1).gas_rate, 0.0f);
    double power = -1.0;
    NXCOMP("EXPORT", 6, &power, &status);
    EXPECT_EQ(power, 0.0);
}

// A model file that is not there is named and never created; no calculation is
// done while it is missing.
TEST_P(Coupling, MissingModelFileIsNamedAndNoCalculationIsDone) {
    test::VirtualClock clock;
    std::remove(model_file().c_str());
    test::MessageRecorder messages;
    initialise();
    EXPECT_EQ(well_list().count, 0);
    int32_t status = 9;
    NXCALC(&status);
    EXPECT_EQ(status, 1);
    EXPECT_GE(messages.count_starting_with("ERROR : Network model file " + model_file() + " does not exist"), 2);
    for (const char* left : {"NET.TNT", "NET.TNB", "NET.TNJ", "NET.TN1"})
        EXPECT_FALSE(test::exists(dir_.file(left))) << left;
}

// A host stopped between the removal of its model file and the rename of the
// working copy (as earlier versions rewrote) left only the working copy and the
// backup: the next start puts the original back before it reads the network.
TEST_P(Coupling, StartPutsBackTheModelThatAStoppedHostLeftBeforeReadingIt) {
    test::VirtualClock clock;
    std::rename(model_file().c_str(), dir_.file("NET.TNB").c_str());
    test::write_file(dir_.file("NET.TN1"), std::string(MODEL) + "units out all=ENG\r\n");
    test::MessageRecorder messages;
    initialise();
    EXPECT_EQ(messages.count_starting_with("WARNING : Network model file " + model_file() +
                                           " was left by an interrupted calculation"),
              1);
    EXPECT_EQ(well_list().count, 3);
    EXPECT_EQ(test::read_file(model_file()), MODEL);
    int32_t status = 9;
    NXCALC(&status);
    EXPECT_EQ(status, 0);
    NXEND(&status);
    EXPECT_EQ(test::read_file(model_file()), MODEL);
    EXPECT_FALSE(test::exists(dir_.file("NET.TNB")));
}

// The file system failing under a whole calculation, the engine's files and the
// model's alike: NXCALC returns, reports the calculation not done, and the model
// file keeps its bytes; once the fault is gone the next calculation is done.
TEST_P(Coupling, FileSystemFaultsLeaveTheCalculationNotDoneAndTheModelWhole) {
    test::VirtualClock clock;
    struct Case {
        const char* why;
        std::function<void(test::FaultyFiles&)> fault;
    } cases[] = {
        {"every file call fails",
         [](test::FaultyFiles& files) {
             files.fail({test::FileCall::any, "", 1, test::FROM_THEN_ON});
         }},
        // The first write is cut short after a byte.
        {"the disk is full", [](test::FaultyFiles& files) { files.fill_disk(1); }},
        {"the folder is read-only", [](test::FaultyFiles& files) { files.make_read_only(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        {
            test::FaultyFiles files;
            initialise();
            c.fault(files);
            int32_t status = 9;
            NXCALC(&status);
            EXPECT_EQ(status, 1);
            files.clear_faults();
            EXPECT_EQ(test::read_file(model_file()), MODEL);
            status = 9;
            NXCALC(&status);
            EXPECT_EQ(status, 0);
            NXEND(&status);
        }
        EXPECT_EQ(test::read_file(model_file()), MODEL);
        EXPECT_FALSE(test::exists(dir_.file("NET.TNB")));
        EXPECT_FALSE(test::exists(dir_.file("NET.TNJ")));
    }
}

// A time limit set before NXINI bounds every calculation after it: an engine
// that never answers (the child program, told to hang) is stopped, the
// calculation is not done and the model is put back, within a second of the
// limit; the next calculation starts a new engine. In real time, batch and
// resident.
TEST_P(CouplingWaits, TimeLimitStopsAnEngineThatNeverAnswers) {
    set_time_limit(1.0f);
    initialise();  // the stand-in answers well within the limit
    test::write_file(dir_.file("engine-control.txt"), "hang\n");
    for (float resident : {0.0f, 3.0f}) {
        SCOPED_TRACE(resident > 0 ? "resident engine" : "batch run");
        set_memory_resident(resident);
        use_engine(test::child_program());
        test::MessageRecorder messages;
        auto started = std::chrono::steady_clock::now();
        int32_t status = 9;
        NXCALC(&status);
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, std::chrono::milliseconds(900));
        // Within a second of the limit in either wait mode: no whole poll on top of the stop.
        EXPECT_LT(took, std::chrono::milliseconds(2000));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(messages.count_starting_with("ERROR : OXR Engine has not answered within the time limit of 1 s "
                                               "and is stopped : " +
                                               dir_.file("NET.TNT")),
                  1);
        EXPECT_EQ(test::read_file(model_file()), MODEL);
        EXPECT_FALSE(test::exists(dir_.file("SUICIDE.now")));  // removed at the end of the cycle
        EXPECT_FALSE(slot_has_process(ENGINE_LAUNCH_SLOT));

        use_engine(test::standin_engine());
        messages.clear();
        status = 9;
        NXCALC(&status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(messages.count_starting_with("Launching : "), 1);
        EXPECT_EQ(test::read_file(model_file()), MODEL);
    }
}

// With fast waits no thread of the library sleeps a fixed poll through a
// calculation, batch or resident: each wait ends with what it waits for.
TEST_P(CouplingWaits, FixedPollsAreSleptOnlyWithoutFastWaits) {
    initialise();
    for (float resident : {0.0f, 3.0f}) {
        SCOPED_TRACE(resident > 0 ? "resident engine" : "batch run");
        set_memory_resident(resident);
        int32_t status = 9;
        int64_t fixed_polls = 0;
        {
            test::VirtualClock clock;  // a fixed poll is a plain sleep, a fast wait one that a signal ends
            NXCALC(&status);
            fixed_polls = clock.plain_sleeps();
        }
        EXPECT_EQ(status, 0);
        if (GetParam() == test::WaitMode::fast)
            EXPECT_EQ(fixed_polls, 0);
        else
            EXPECT_GT(fixed_polls, 0);
    }
}

// After NXINI the host keeps the engine resident: one engine answers both
// calculations. Back in batch mode the resident engine still holds the one
// engine slot, so the batch run starts nothing and reads nothing; NXEND then
// ends the resident engine.
TEST_P(Coupling, ResidentEngineAnswersCalculationsAndHoldsTheSlotUntilTheEnd) {
    initialise();
    test::MessageRecorder messages;
    set_memory_resident(3.0f);
    int32_t exported = branch_index("EXPORT");
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE("resident calculation " + std::to_string(k));
        set_branch_solution(exported, BranchSolution{});
        int32_t status = 9;
        NXCALC(&status);
        EXPECT_EQ(status, 0);
        EXPECT_GT(branch_solution(exported).end(1).gas_rate, 0.0f);
        EXPECT_EQ(test::read_file(model_file()), MODEL);
    }
    EXPECT_EQ(messages.count_starting_with("Launching : "), 1);
    EXPECT_TRUE(slot_running(ENGINE_LAUNCH_SLOT));

    set_memory_resident(0.0f);
    messages.clear();
    int32_t status = 9;
    NXCALC(&status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(messages.count_starting_with("Maximum application limit reached."), 1);
    EXPECT_EQ(messages.count_starting_with("Launching : "), 0);
    EXPECT_EQ(messages.count_starting_with("Reading OXR solution data..."), 0);
    EXPECT_EQ(test::read_file(model_file()), MODEL);

    NXEND(&status);
    EXPECT_TRUE(test::wait_until([] {
        REFRESH_RUNNING();
        return !slot_running(ENGINE_LAUNCH_SLOT);
    }));
    EXPECT_FALSE(slot_has_process(ENGINE_LAUNCH_SLOT));
    // Nothing serves the network any more: a command file stays where it is.
    test::write_file(dir_.file("NET.CMD"), " FINISHANDEXIT\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(test::exists(dir_.file("NET.CMD")));
}

TEST_P(Coupling, MessageLogNamesAMissingEngine) {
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

INSTANTIATE_TEST_SUITE_P(Waits, CouplingWaits, test::every_wait_mode(), test::wait_mode_name);
INSTANTIATE_TEST_SUITE_P(Once, Coupling, test::fast_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
