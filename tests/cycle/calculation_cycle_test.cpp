// The calculation cycle: its steps in order, and a step that throws.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "cycle/branch_keywords.h"
#include "cycle/calculation_cycle.h"
#include "cycle/model_operations.h"
#include "engine/engine_run.h"
#include "model/scanner.h"
#include "platform/platform.h"
#include "support/network_lists.h"
#include "support/test_support.h"
#include "util/host_status.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace nx {
namespace {

// What the recording steps saw, and which step throws after recording itself.
std::vector<std::string> trace;
std::string throwing_step;

void record(const std::string& step) {
    trace.push_back(step);
    if (step.rfind(throwing_step, 0) == 0 && !throwing_step.empty()) throw std::runtime_error(step);
}

std::string text(TextView view) { return test::trimmed(view); }

const CycleSteps RECORDING_STEPS = {
    [] { record("number plot cases"); },
    [](TextView line) { record("queue model line " + text(line)); },
    [] { record("rewrite model files"); },
    [](int32_t index, TextView line) { record("queue branch line " + std::to_string(index) + " " + text(line)); },
    [] { record("write branch files"); },
    [](bool resident) { record(resident ? "run engine resident" : "run engine batch"); },
    [](int32_t network) { record("reinstate model file " + std::to_string(network)); },
    [](int32_t network) { record("backup model file " + std::to_string(network)); },
    [](int32_t network) { record("clear branch files " + std::to_string(network)); },
    [] { record("clear model lines"); },
};

const std::string PLOT_LINE = "plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)";

class CalculationCycle : public ::testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        throwing_step.clear();
        set_cycle_steps(RECORDING_STEPS);
        // No solution read by an earlier test's engine run: the recorded
        // steps run none, and the cycle's status would take that one.
        reset_engine_run();
        test::replace_list(test::ListKind::branches, {"B1", "B2"});
        config::set_model_path(1, "model.tnx");
    }
    void TearDown() override {
        reset_cycle_steps();
        clear_network_lists();
        config::reset();
    }

    static std::vector<std::string> steps_with_engine(const std::string& engine_step) {
        std::vector<std::string> steps = {
            "number plot cases",
            "queue model line units out all=ENG",
            "rewrite model files",
            "queue branch line 1 " + PLOT_LINE,
            "queue branch line 2 " + PLOT_LINE,
            "write branch files",
        };
        if (!engine_step.empty()) steps.push_back(engine_step);
        for (const char* step :
             {"reinstate model file 1", "backup model file 1", "clear branch files 1", "clear model lines"})
            steps.push_back(step);
        return steps;
    }
};

TEST_F(CalculationCycle, TakesItsStepsInOrder) {
    const struct {
        const char* name;
        int32_t resident;
        const char* model_path;
        const char* engine_step;  // empty: the engine is skipped
    } rows[] = {
        {"batch run", 0, "model.tnx", "run engine batch"},
        {"a negative count is a batch run", -4, "model.tnx", "run engine batch"},
        {"resident engine", 3, "model.tnx", "run engine resident"},
        {"model path blank in its first ten characters", 0, "          model.tnx", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        trace.clear();
        config::set_memory_resident(row.resident);
        config::set_model_path(1, TextView(row.model_path, int32_t(std::strlen(row.model_path))));
        run_calculation_cycle();
        EXPECT_EQ(trace, steps_with_engine(row.engine_step));
    }
}

// A file of the model on which the engine (or the cycle) could block stops the
// calculation before any of its steps: no engine is started, nothing is written
// or deleted, the queued lines are dropped, and a message names the file. A
// missing model text file is no such file: the engine runs on its model.
TEST_F(CalculationCycle, FileThatWouldBlockTheEngineStopsTheCycleAtOnce) {
    test::TempDir dir;
    const std::string model_path = dir.file("NET.BPN");
    struct Case {
        const char* why;
        std::string blocking;  // the file made a folder (or, where marked, a FIFO or a link to a device)
        enum { folder, fifo, device_link } what;
    } cases[] = {
        {"the model file is a folder", model_path, Case::folder},
        {"the model text file is a folder", dir.file("NET.TNT"), Case::folder},
        {"a branch keyword file is a folder", dir.file("B2.U2P"), Case::folder},
        {"the backup is a folder", dir.file("NET.TNB"), Case::folder},
#if !defined(_WIN32)
        {"the model text file is a FIFO", dir.file("NET.TNT"), Case::fifo},
        {"the model text file leads to a device", dir.file("NET.TNT"), Case::device_link},
        {"a branch keyword file is a FIFO", dir.file("B1.U2P"), Case::fifo},
        {"the command file is a FIFO", dir.file("NET.CMD"), Case::fifo},
        {"a branch profile file is a FIFO", dir.file("B1.PLC"), Case::fifo},
        {"the engine's log is a FIFO", dir.file("NET.LOG"), Case::fifo},
#endif
        {"a branch profile file is a folder", dir.file("B2.PLC"), Case::folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.what == Case::folder) std::filesystem::create_directory(c.blocking);
#if !defined(_WIN32)
        if (c.what == Case::fifo) {
            ASSERT_EQ(mkfifo(c.blocking.c_str(), 0600), 0);
        }
        if (c.what == Case::device_link) std::filesystem::create_symlink("/dev/zero", c.blocking);
#endif
        config::set_model_path(1, TextView(model_path.data(), int32_t(model_path.size())));
        queue_model_line("from the host");
        queue_branch_line(1, "from the host");
        trace.clear();
        test::MessageRecorder messages;
        run_calculation_cycle();
        EXPECT_TRUE(trace.empty());
        EXPECT_EQ(last_cycle_status(), STATUS_NOT_DONE);
        EXPECT_EQ(messages.count_starting_with("ERROR : " + c.blocking +
                                               " is not a regular file (a folder, a device or a pipe); the engine is "
                                               "not started and this calculation is not done"),
                  1);
        EXPECT_EQ(queued_model_line_count(), 0);
        EXPECT_EQ(queued_branch_line_count(), 0);
        std::filesystem::remove(c.blocking);
    }

    trace.clear();
    config::set_model_path(1, TextView(model_path.data(), int32_t(model_path.size())));
    run_calculation_cycle();
    EXPECT_EQ(trace, steps_with_engine("run engine batch"));
}

TEST_F(CalculationCycle, WithoutBranchesQueuesNoBranchLine) {
    clear_network_lists();
    run_calculation_cycle();
    std::vector<std::string> expected = steps_with_engine("run engine batch");
    expected.erase(expected.begin() + 3, expected.begin() + 5);
    EXPECT_EQ(trace, expected);
}

// A step that throws ends only itself: every later step still runs, the ones
// that put the model text file back above all; the engine only where the
// inputs are whole.
TEST_F(CalculationCycle, AStepThatThrowsStopsNoOtherStep) {
    for (const char* step :
         {"number plot cases", "queue model line", "rewrite model files", "queue branch line", "write branch files",
          "run engine", "reinstate model file", "backup model file", "clear branch files"}) {
        SCOPED_TRACE(step);
        trace.clear();
        throwing_step = step;
        run_calculation_cycle();
        // Lines that may not all have reached their files start no engine.
        const bool inputs_whole = throwing_step != "rewrite model files" && throwing_step != "write branch files";
        std::vector<std::string> expected = steps_with_engine(inputs_whole ? "run engine batch" : "");
        // The branch lines are queued in one step: the first throw ends the loop.
        if (throwing_step == "queue branch line") expected.erase(expected.begin() + 4);
        EXPECT_EQ(trace, expected);
        EXPECT_EQ(last_cycle_status(), STATUS_NOT_DONE);
    }
}

// The real steps, with an engine that throws once the model text file carries
// the coupling's lines: the host's model comes back byte for byte.
void engine_that_throws(bool) {
    std::string model = test::trimmed(model_files(1).text_file);
    trace.push_back(test::read_file(model));
    throw std::runtime_error("engine");
}

TEST(CalculationCycleFiles, ModelFileRestoredWhenAStepThrowsAfterTheRewrite) {
    test::TempDir dir;
    const std::string original = "BRANCH NAME=B1 FILE=w1.dat\r\n  trailing blanks   \n";
    std::string model = dir.file("FIELD.TNT");
    test::write_file(model, original);
    config::set_model_path(1, test::view_of(dir.file("FIELD.tnx")));
    setup_model_file(1);
    backup_model_file(1);
    test::replace_list(test::ListKind::branches, {"B1"});
    trace.clear();
    CycleSteps steps = native_cycle_steps();
    steps.run_engine = engine_that_throws;
    set_cycle_steps(steps);

    run_calculation_cycle();

    reset_cycle_steps();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_NE(trace[0].find("units out all=ENG"), std::string::npos);  // the engine saw the rewrite
    EXPECT_EQ(test::read_file(model), original);
    EXPECT_EQ(test::read_file(dir.file("FIELD.TNB")), original);
    EXPECT_FALSE(test::exists(dir.file("B1.U2P")));
    EXPECT_EQ(queued_model_line_count(), 0);
    EXPECT_EQ(last_cycle_status(), STATUS_NOT_DONE);
    delete_model_backups();
    reset_model_operations();
    clear_network_lists();
    config::reset();
}

}  // namespace
}  // namespace nx
