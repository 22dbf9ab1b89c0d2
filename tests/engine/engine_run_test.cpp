// The engine run cycle: file names, the batch run with the child program as
// the engine, the stops, the plot-file clean-up and the helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child/child_program.h"
#include "config/configuration.h"
#include "cycle/model_operations.h"
#include "engine/engine_run.h"
#include "engine/launcher.h"
#include "interface/coupling.h"
#include "interface/startup.h"
#include "nxlink.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "support/virtual_clock.h"
#include "support/wait_modes.h"
#include "util/host_status.h"
#include "util/messages.h"
#include "util/text_utils.h"

namespace nx {
namespace {

TextView view(const std::string& text) { return TextView(text.c_str(), static_cast<int32_t>(text.size())); }

using test::wait_until;

// "/" in the cases stands for the platform's separator.
std::string native(std::string path) {
    for (char& c : path)
        if (c == '/') c = platform::DIRECTORY_SEPARATOR;
    return path;
}

std::string line(const std::string& text) { return text + platform::LINE_END; }

TEST(EngineCommandLine, BatchRunNamesTheQuotedModelTextFileAndTheOptions) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:/NET/FIELD.BPN", R"("C:/NET/FIELD.TNT" -r-1.0 -v0  -b  -d567 )"},
        // The last three characters are replaced whatever the extension, and
        // none is kept of a short path.
        {"C:/N/NET.AB", R"("C:/N/NETTNT" -r-1.0 -v0  -b  -d567 )"},
        {"AB", R"("TNT" -r-1.0 -v0  -b  -d567 )"},
    };
    for (const auto& [model_path, arguments] : cases) {
        SCOPED_TRACE(model_path);
        config::set_model_path(2, view(native(model_path)));
        Record got;
        batch_arguments(model_files(2).engine_text_file, got);
        EXPECT_EQ(std::string(got.data(), 256), test::padded(native(arguments), 256));
    }
    config::set_model_path(2, TextView());
}

TEST(ElapsedTime, LineFitsFiveColumnsOrShowsAsterisks) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Time elapsed =     0 seconds."},
        {42, "Time elapsed =    42 seconds."},
        {99999, "Time elapsed = 99999 seconds."},
        {100000, "Time elapsed = ***** seconds."},
        {12345678901LL, "Time elapsed = ***** seconds."},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        Record got;
        elapsed_time_line(seconds, got);
        EXPECT_EQ(test::trimmed(got), text);
    }
}

// In virtual time, moved on by the test's thread alone: the library's threads
// may be polling in this process.
TEST(ElapsedTime, WritesAtOnceThenOnlyAfterTheInterval) {
    test::VirtualClock clock(test::VirtualClock::Sleepers::this_thread);
    test::MessageRecorder messages;
    ELAPSED_TIME_SET();
    ELAPSED_TIME_WRITE(0);
    clock.advance(9999);
    ELAPSED_TIME_WRITE(10);  // too soon
    clock.advance(1);
    ELAPSED_TIME_WRITE(10);
    ELAPSED_TIME_WRITE(10);  // the interval counts from the last line
    platform::sleep_milliseconds(10000);
    ELAPSED_TIME_WRITE(10);
    ELAPSED_TIME_SET();
    ELAPSED_TIME_WRITE(0);
    const char* const expected[] = {
        "Time elapsed =     0 seconds.",
        "Time elapsed =    10 seconds.",
        "Time elapsed =    20 seconds.",
        "Time elapsed =     0 seconds.",
    };
    ASSERT_EQ(messages.messages().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const test::Message& m = messages.messages()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(m.text, expected[i]);
        EXPECT_EQ(m.code1, -11);
        EXPECT_EQ(m.code2, 12);
        EXPECT_EQ(m.code3, 0);
    }
}

TEST(NowSeconds, CountsUtcSecondsSince1970) {
    int64_t now = NOW_SECONDS();
    int64_t clock =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(now, clock);
    EXPECT_GE(now, clock - 1);
}

TEST(MoveFile, ReplacesTheTargetAndReportsFailure) {
    test::TempDir dir;
    std::string from = dir.file("a.$$$"), to = dir.file("a.CMD");
    test::write_file(from, "new");
    test::write_file(to, "old");
    EXPECT_EQ(MOVE_FILE(Record(view(from)), Record(view(to))), 0);
    EXPECT_EQ(test::read_file(to), "new");
    EXPECT_FALSE(test::exists(from));
    EXPECT_NE(MOVE_FILE(Record(view(from)), Record(view(to))), 0);  // nothing to move
    EXPECT_EQ(test::read_file(to), "new");
}

class EngineRun : public test::InEachWaitMode {
protected:
    static void SetUpTestSuite() { NXFIRSTINI(); }

    void SetUp() override {
        // NXCALC without NXINI, whatever coupling an earlier test of the process ended.
        open_coupling();
        for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
            saved_paths[i - 1] = config::model_path(i);
            saved_flags[i - 1] = config::run_flag(i);
            config::set_model_path(i, TextView());
            config::set_run_flag(i, false);
        }
        saved_engine_path = config::engine_path();
        config::set_engine_path(view(child));
        config::set_model_path(1, view(model));
        config::set_run_flag(1, true);
    }

    void TearDown() override {
        EXPECT_TRUE(wait_until([] {
            terminate_slot_process(ENGINE_LAUNCH_SLOT);
            REFRESH_RUNNING();
            return !slot_running(ENGINE_LAUNCH_SLOT);
        }));
        reset_engine_run();
        reset_model_operations();
        for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
            config::set_model_path(i, saved_paths[i - 1]);
            config::set_run_flag(i, saved_flags[i - 1]);
        }
        config::set_engine_path(saved_engine_path);
        config::set_time_limit_milliseconds(0);
        clear_launch_failed();
    }

    void engine_does(const std::string& control) { test::write_file(dir.file("engine-control.txt"), control); }
    std::string engine_record() { return test::read_file(dir.file("engine-record.txt")); }
    bool engine_started() { return test::exists(dir.file("engine-record.txt")); }
    std::string stem() const { return model.substr(0, model.size() - 3); }

    bool any_message(const std::string& prefix) { return messages.count_starting_with(prefix) > 0; }

    std::string child = test::child_program();
    test::TempDir dir;
    std::string model = dir.file("FIELD.BPN");
    test::MessageRecorder messages;
    Record saved_paths[NETWORK_COUNT];
    bool saved_flags[NETWORK_COUNT] = {};
    Record saved_engine_path;
};

// The tests of its waits, which run in both wait modes; the others run once.
class EngineRunWaits : public EngineRun {};

// One batch run against an engine that ends without answering: what it was
// given, what it found, and everything the run reports.
TEST_P(EngineRunWaits, BatchRunStartsTheEngineWaitsAndReadsItsAnswer) {
    test::write_file(stem() + "PNS", "an old solution");
    for (const char* old : {"old.PLT", "old.plc", "keep.txt"}) test::write_file(dir.file(old), "x");
    engine_does("check FIELD.PNS\ncheck old.PLT\ncheck old.plc\ncheck keep.txt\nsilent\n");

    ENGINE_RUN_BATCH();

    EXPECT_EQ(engine_record(), "[" + stem() +
                                   "TNT]\n[-r-1.0]\n[-v0]\n[-b]\n[-d567]\n"
                                   "FIELD.PNS=no\nold.PLT=no\nold.plc=no\nkeep.txt=yes\n");
    Record engine;
    SHORT_PATH(view(child), engine);
    const std::vector<test::Message> expected = {
        {"Launching : " + test::trimmed(engine) + " \"" + stem() + "TNT\" -r-1.0 -v0  -b  -d567", 10, 1, 0},
        {"Waiting for OXR Engine : " + model + " to converge...", 11, 1, 0},
        {"", 11, 1, 0},
        {"Time elapsed =     0 seconds.", -11, 12, 0},
        {"Current time is : ", 11, 1, 0},
        {"Reading OXR solution data...", 11, 1, 0},
        {"WARNING : OXR Engine ended with exit code 0 : " + model, 9, 1, 0},
        {"WARNING : Error in reading PNS file " + stem() + "PNS", 9, 1, 0},
        {"Network was unable to run. It may have finished. Please check the TALVORN-Net Output file from the NET "
         "editor for possible reasons for this.",
         9, 1, 0},
        {"Current time is : ", 9, 1, 0},
    };
    test::expect_messages(messages.messages(), expected);
    EXPECT_EQ(engine_slot(1), 0);
    EXPECT_FALSE(slot_running(ENGINE_LAUNCH_SLOT));
    EXPECT_FALSE(solution_was_read(1));
}

TEST_P(EngineRun, NetworksThatDoNotTakePartStartNoEngine) {
    struct Case {
        std::string path;
        int32_t run_flag;
    };
    const Case cases[] = {
        {model, FLAG_FALSE},                // not flagged to run
        {"          " + model, FLAG_TRUE},  // blank in its first ten characters
        {"A.B", FLAG_TRUE},                 // shorter than four characters
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        messages.clear();
        config::set_model_path(1, view(row.path));
        config::set_run_flag(1, is_set(row.run_flag));
        EXPECT_FALSE(network_takes_part(1));
        ENGINE_RUN_BATCH();
        EXPECT_TRUE(messages.messages().empty());
        EXPECT_FALSE(slot_running(ENGINE_LAUNCH_SLOT));
    }
    config::set_model_path(1, view("AB.C"));
    config::set_run_flag(1, true);
    EXPECT_TRUE(network_takes_part(1));
}

TEST_P(EngineRun, MissingEngineIsNeitherWaitedForNorReadAndTheCalculationIsNotDone) {
    config::set_engine_path(view(dir.file("missing.exe")));
    int32_t status = 9;
    NXCALC(&status);
    EXPECT_EQ(status, STATUS_NOT_DONE);
    EXPECT_TRUE(any_message("ERROR : Application not found : OXRENGINE"));
    EXPECT_FALSE(any_message("Waiting for OXR Engine"));
    EXPECT_FALSE(any_message("Reading OXR solution data..."));
    EXPECT_EQ(engine_slot(1), 0);
    // Cleared by the worker as its last act, just after it has cleared the
    // request (which fast waits let the host see at once).
    EXPECT_TRUE(wait_until([] { return !launch_failed(); }));
}

TEST_P(EngineRun, SlotStillInUseSkipsTheNetwork) {
    ASSERT_EQ(LAUNCH_APPLICATION(ENGINE_TOOL_KEY, Record(view("hang \"" + dir.file("other.txt") + "\""))),
              ENGINE_LAUNCH_SLOT);
    messages.clear();
    ENGINE_RUN_BATCH();
    EXPECT_TRUE(any_message("Maximum application limit reached."));
    EXPECT_FALSE(any_message("Waiting for OXR Engine"));
    EXPECT_FALSE(any_message("Reading OXR solution data..."));
    EXPECT_EQ(engine_slot(1), 0);
}

// NXEND on the host's thread ends an engine that would never end by itself.
TEST_P(EngineRunWaits, EndStopsARunningEngine) {
    engine_does("hang\n");
    std::thread worker([] { ENGINE_RUN_BATCH(); });
    ASSERT_TRUE(wait_until([&] { return engine_started() && slot_has_process(ENGINE_LAUNCH_SLOT); }));

    int32_t status = 0;
    NXEND(&status);
    worker.join();

    EXPECT_EQ(engine_slot(1), 0);
    EXPECT_FALSE(slot_running(ENGINE_LAUNCH_SLOT));
    EXPECT_EQ(test::read_file(stem() + "CMD"), line(" FINISHANDEXIT"));
    EXPECT_FALSE(test::exists(dir.file("SUICIDE.now")));
    // The stopped run has no answer.
    EXPECT_TRUE(any_message("WARNING : Error in reading PNS file "));
}

TEST_P(EngineRunWaits, FailedLaunchSeenWhileWaitingWritesTheStopFileAndStops) {
    engine_does("hang\n");
    std::thread worker([] { ENGINE_RUN_BATCH(); });
    ASSERT_TRUE(wait_until([&] { return engine_started(); }));

    set_launch_failed();
    worker.join();

    EXPECT_EQ(test::read_file(dir.file("SUICIDE.now")), line(" Stops the net engine immediately"));
    EXPECT_FALSE(test::exists(dir.file("SUICIDE.tmp")));
    EXPECT_EQ(test::read_file(stem() + "CMD"), line(" FINISHANDEXIT"));
    EXPECT_EQ(engine_slot(1), 0);
    EXPECT_FALSE(any_message("Reading OXR solution data..."));
    EXPECT_FALSE(any_message("WARNING : Error in reading PNS file "));
}

// An engine that never answers is stopped at the time limit as NXEND stops
// one, through the stop file first, and nothing is read. In virtual time.
TEST_P(EngineRunWaits, EngineThatNeverAnswersIsStoppedAtTheTimeLimit) {
    engine_does("hang\n");
    {
        test::VirtualClock clock;
        config::set_time_limit_milliseconds(30000);
        ENGINE_RUN_BATCH();
        EXPECT_GE(clock.elapsed_milliseconds(), 30000);
    }
    EXPECT_TRUE(stopped_at_time_limit(1));
    const std::vector<test::Message>& got = messages.messages();
    auto stop = std::find_if(got.begin(), got.end(), [](const test::Message& m) {
        return m.text.rfind("ERROR : OXR Engine has not answered", 0) == 0;
    });
    ASSERT_NE(stop, got.end());
    EXPECT_EQ(stop->text,
              "ERROR : OXR Engine has not answered within the time limit of 30 s and is stopped : " + model);
    EXPECT_EQ(stop->code1, 9);
    EXPECT_EQ(stop->code2, 1);
    EXPECT_EQ(stop->code3, 0);
    EXPECT_EQ(messages.count_starting_with("ERROR : OXR Engine has not answered"), 1);
    // The elapsed-time line at once and then every 10 s of the wait, in either mode.
    EXPECT_GE(messages.count_starting_with("Time elapsed = "), 3);
    EXPECT_EQ(test::read_file(dir.file("SUICIDE.now")), line(" Stops the net engine immediately"));
    EXPECT_EQ(test::read_file(stem() + "CMD"), line(" FINISHANDEXIT"));
    EXPECT_EQ(engine_slot(1), 0);
    EXPECT_FALSE(slot_running(ENGINE_LAUNCH_SLOT));
    EXPECT_FALSE(solution_was_read(1));
    EXPECT_FALSE(any_message("Reading OXR solution data..."));

    // Without a limit the next run starts a new engine and waits for it.
    std::filesystem::remove(dir.file("SUICIDE.now"));
    engine_does("silent\n");
    messages.clear();
    ENGINE_RUN_BATCH();
    EXPECT_FALSE(stopped_at_time_limit(1));
    EXPECT_EQ(messages.count_starting_with("Launching : "), 1);
    EXPECT_TRUE(any_message("Reading OXR solution data..."));
}

TEST_P(EngineRun, StopWithoutEnginesWritesNothing) {
    ENGINE_RUN_STOP();
    EXPECT_FALSE(test::exists(stem() + "CMD"));
    EXPECT_FALSE(test::exists(stem() + "$$$"));
    EXPECT_TRUE(messages.messages().empty());
}

TEST_P(EngineRun, StopFileNeverReplacesOneAlreadyThere) {
    write_stop_file(1);
    EXPECT_EQ(test::read_file(dir.file("SUICIDE.now")), line(" Stops the net engine immediately"));
    EXPECT_FALSE(test::exists(dir.file("SUICIDE.tmp")));

    test::write_file(dir.file("SUICIDE.now"), "already there");
    write_stop_file(1);
    EXPECT_EQ(test::read_file(dir.file("SUICIDE.now")), "already there");
    EXPECT_FALSE(test::exists(dir.file("SUICIDE.tmp")));  // nor is its temporary file left
}

TEST_P(EngineRun, PlotFileCleanUpDeletesOnlyItsPatternInTheModelFolder) {
    std::filesystem::create_directories(dir.file("sub"));
    const char* files[] = {"a.PLT", "b.plt", "c.PLC", "d.txt", "PLT"};
    for (const char* name : files) test::write_file(dir.file(name), "x");
    test::write_file(dir.file("sub") + platform::DIRECTORY_SEPARATOR + "f.PLT", "x");
    config::set_run_flag(1, false);  // run flags are not consulted

    ENGINE_RUN_DELETE_PLOT_FILES();
    EXPECT_FALSE(test::exists(dir.file("a.PLT")));
    EXPECT_FALSE(test::exists(dir.file("b.plt")));
    EXPECT_FALSE(test::exists(dir.file("c.PLC")));
    for (const char* kept : {"d.txt", "PLT"}) EXPECT_TRUE(test::exists(dir.file(kept))) << kept;
    EXPECT_TRUE(test::exists(dir.file("sub") + platform::DIRECTORY_SEPARATOR + "f.PLT"));
}

#if !defined(_WIN32)
// A link at a plot file's name goes (not what it leads to), a dangling one too:
// the engine would otherwise write through it.
TEST_P(EngineRun, PlotFileCleanUpRemovesLinksThere) {
    test::TempDir outside;
    test::write_file(outside.file("kept.PLC"), "outside");
    std::filesystem::create_symlink(outside.file("kept.PLC"), dir.file("B1.PLC"));
    std::filesystem::create_symlink(outside.file("gone.PLC"), dir.file("B2.PLC"));
    std::filesystem::create_symlink(outside.file("gone.PLT"), dir.file("B2.PLT"));
    ENGINE_RUN_DELETE_PLOT_FILES();
    for (const char* name : {"B1.PLC", "B2.PLC", "B2.PLT"})
        EXPECT_FALSE(std::filesystem::is_symlink(dir.file(name))) << name;
    EXPECT_EQ(test::read_file(outside.file("kept.PLC")), "outside");
    EXPECT_FALSE(test::exists(outside.file("gone.PLC")));
}
#endif

// How the engine's process ended is named when it failed or left no answer
// that could be read; an engine that answered and ended well is not named.
TEST_P(EngineRun, HowTheEngineEndedIsNamedWhenItFailed) {
    const struct {
        const char* control;
        std::string named;  // empty: no such message
    } rows[] = {
        {"exit 3\n", "WARNING : OXR Engine ended with exit code 3 : "},
        {"silent\n", "WARNING : OXR Engine ended with exit code 0 : "},
        {"answer\n----\n", ""},
#if defined(_WIN32)
        {"abort\n", "WARNING : OXR Engine ended with exit code 3 : "},
#else
        {"abort\n", "WARNING : OXR Engine was ended by signal 6 : "},
#endif
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        engine_does(row.control);
        messages.clear();
        ENGINE_RUN_BATCH();
        EXPECT_EQ(messages.count_starting_with("WARNING : OXR Engine "), row.named.empty() ? 0 : 1);
        if (!row.named.empty()) {
            EXPECT_EQ(messages.count_starting_with(row.named + model), 1);
        }
    }
}

// A resident engine, too, finds the old plot files and solution gone when it
// takes its first command file.
TEST_P(EngineRun, ResidentRunCleansUpBeforeTheHandOver) {
    int32_t saved_memory_resident = config::memory_resident();
    config::set_memory_resident(3);
    test::write_file(dir.file("a.PLT"), "x");
    test::write_file(dir.file("b.PLC"), "x");
    test::write_file(stem() + "PNS", "x");
    engine_does("check a.PLT\ncheck b.PLC\ncheck FIELD.PNS\ncheck FIELD.CMD\nsilent\n");
    ENGINE_RUN_RESIDENT();
    config::set_memory_resident(saved_memory_resident);

    Record command;
    SHORT_PATH(view(stem() + "CMD"), command);  // the engine leaves it in place
    EXPECT_EQ(engine_record(),
              "[@" + test::trimmed(command) + "]\n[-b]\na.PLT=no\nb.PLC=no\nFIELD.PNS=no\nFIELD.CMD=yes\n");
    EXPECT_FALSE(solution_was_read(1));
}

INSTANTIATE_TEST_SUITE_P(Waits, EngineRunWaits, test::every_wait_mode(), test::wait_mode_name);
INSTANTIATE_TEST_SUITE_P(Once, EngineRun, test::fast_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
