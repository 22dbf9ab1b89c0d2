// The memory-resident engine: command files handed to the stand-in engine over
// runs of calculations, engine restarts, the stop, and engines that misbehave
// (played by the child program, the test doing the engine's file work).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child/child_program.h"
#include "config/configuration.h"
#include "cycle/model_operations.h"
#include "engine/engine_run.h"
#include "engine/launcher.h"
#include "interface/startup.h"
#include "nxlink.h"
#include "platform/platform.h"
#include "support/faulty_files.h"
#include "support/test_support.h"
#include "support/virtual_clock.h"
#include "support/wait_modes.h"
#include "util/text_utils.h"

namespace nx {
namespace {

using test::view_of;
using test::wait_until;

bool ends_with(const char* text, const char* ending) {
    std::string s = text, e = ending;
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

void pause_milliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// ---- The file table as the tests see it: every command file moved into
// place is kept, and one fault can be planted in the next hand-over ----

enum class Fault { open_fails, write_fails, move_fails };

// The fault in the hand-over's own file operations.
test::FileFault hand_over_fault(Fault fault) {
    switch (fault) {
        case Fault::open_fails: return {test::FileCall::open, "$$$"};
        // The file's one write, at its close, fails: the file is left empty.
        case Fault::write_fails: return {test::FileCall::write, "$$$"};
        case Fault::move_fails: return {test::FileCall::rename, "CMD"};
    }
    return {};
}

struct HandOvers {
    std::mutex lock;
    std::vector<std::string> published;  // each command file as it was moved into place
    // A serving engine takes the command file before the library looks for it
    // again: the worst case of that race.
    std::atomic<bool> engine_takes_at_once{false};
    std::string moving;  // the command file about to be moved into place (the worker's alone)
} hand_overs;

bool moves_command_file(const test::FileCallSeen& call) {
    return call.call == test::FileCall::rename && call.replace && ends_with(call.to, "CMD");
}

void before_move(const test::FileCallSeen& call) {
    if (moves_command_file(call)) hand_overs.moving = test::read_file(call.path);
}

void after_move(const test::FileCallSeen& call, bool moved) {
    if (!moves_command_file(call) || !moved) return;
    size_t count;
    {
        std::lock_guard<std::mutex> hold(hand_overs.lock);
        hand_overs.published.push_back(hand_overs.moving);
        count = hand_overs.published.size();
    }
    // Only the first of a calculation: a library that hands the file over
    // again then shows it rather than doing so for ever.
    if (hand_overs.engine_takes_at_once && engine_slot(1) > 0 && count == 1)
        wait_until([&] { return !test::exists(call.to); });
}

class ResidentEngine : public test::InEachWaitMode {
protected:
    static void SetUpTestSuite() { NXFIRSTINI(); }

    void SetUp() override {
        for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
            saved_paths[i - 1] = config::model_path(i);
            saved_flags[i - 1] = config::run_flag(i);
            config::set_model_path(i, TextView());
            config::set_run_flag(i, false);
        }
        saved_engine_path = config::engine_path();
        saved_memory_resident = config::memory_resident();
        config::set_engine_path(view_of(test::standin_engine()));
        config::set_model_path(1, view_of(model));
        config::set_run_flag(1, true);
        config::set_memory_resident(3);
        test::write_file(model_text_file(),
                         "source name=W1 gas=1.0\nsink name=SEP pressure=1e6\n"
                         "branch name=B1 start=W1 end=SEP\n");
        files = std::make_unique<test::FaultyFiles>();
        files->before_each(before_move);
        files->after_each(after_move);
        hand_overs.published.clear();
        hand_overs.engine_takes_at_once = true;
    }

    void TearDown() override {
        EXPECT_TRUE(wait_until([] {
            terminate_slot_process(ENGINE_LAUNCH_SLOT);
            REFRESH_RUNNING();
            return !slot_running(ENGINE_LAUNCH_SLOT);
        }));
        files.reset();
        reset_engine_run();
        reset_model_operations();
        for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
            config::set_model_path(i, saved_paths[i - 1]);
            config::set_run_flag(i, saved_flags[i - 1]);
        }
        config::set_engine_path(saved_engine_path);
        config::set_memory_resident(saved_memory_resident);
        config::set_time_limit_milliseconds(0);
        clear_launch_failed();
    }

    std::string stem() const { return model.substr(0, model.size() - 3); }
    std::string model_text_file() const { return stem() + "TNT"; }
    std::string command_file() const { return stem() + "CMD"; }
    std::string solution_file() const { return stem() + "PNS"; }

    static std::string short_form(const std::string& path) {
        Record shortened;
        SHORT_PATH(view_of(path), shortened);
        return test::trimmed(shortened);
    }
    // The engine takes the command file away; its name is short already.
    std::string short_command_file() const {
        return short_form(dir.path()) + platform::DIRECTORY_SEPARATOR + "FIELD.CMD";
    }

    // The command file for this network, line for line; RUNNET names the model
    // text file by its short form, or by nothing when there is none.
    std::string command_text(bool finish, bool model_text_present = true) const {
        std::string runnet_model = model_text_present ? short_form(model_text_file()) : "";
        std::string text;
        for (const std::string& line :
             {std::string(" COMMAND FILE FOR A MEMORY RESIDENT TALVORN-NET ENGINE"),
              std::string(" DIRECTCALLSACTIVEBRANCHONLY"), " WAITFORNEWCOMMANDFILE " + command_file(),
              std::string(" DELETECOMMANDFILEONEXITYES"), " RUNNET " + runnet_model + " -r-1.0 -v0 -b -d567  "})
            text += line + platform::LINE_END;
        if (finish) text += std::string(" FINISHANDEXIT") + platform::LINE_END;
        return text;
    }

    std::vector<std::string> published() {
        std::lock_guard<std::mutex> hold(hand_overs.lock);
        return hand_overs.published;
    }
    void forget_published() {
        std::lock_guard<std::mutex> hold(hand_overs.lock);
        hand_overs.published.clear();
    }

    int launches() { return messages.count_starting_with("Launching : "); }

    // One calculation on a thread of its own. One that has not ended after 30 s
    // fails the test and is ended by stopping the engine.
    void calculate() {
        std::atomic<bool> done{false};
        std::thread worker([&done] {
            ENGINE_RUN_RESIDENT();
            done = true;
        });
        if (!wait_until([&done] { return done.load(); }, 30000)) {
            ADD_FAILURE() << "the calculation did not end";
            ENGINE_RUN_STOP();
        }
        worker.join();
    }

    // After NXEND: no slot held, no process, and a command file stays untaken.
    void expect_no_engine_left() {
        REFRESH_RUNNING();
        EXPECT_EQ(engine_slot(1), 0);
        EXPECT_FALSE(slot_running(ENGINE_LAUNCH_SLOT));
        EXPECT_FALSE(slot_has_process(ENGINE_LAUNCH_SLOT));
        test::write_file(command_file(), command_text(false));
        pause_milliseconds(500);  // a stand-in engine looks every 5 ms
        EXPECT_TRUE(test::exists(command_file()));
    }

    // ---- The child program in the engine's place ----

    void child_engine_does(const std::string& control) {
        config::set_engine_path(view_of(test::child_program()));
        hand_overs.engine_takes_at_once = false;
        test::write_file(dir.file("engine-control.txt"), control);
    }
    bool child_started() { return test::exists(dir.file("engine-record.txt")); }
    // The engine's answer, written aside and moved into place as an engine does.
    void answer() {
        std::string aside = dir.file("answer.tmp");
        test::write_file(aside, "PNSA MI NETWORK 1 SOLVED T\n");
        std::filesystem::rename(aside, solution_file());
    }

    test::TempDir dir;
    std::string model = dir.file("FIELD.BPN");
    test::MessageRecorder messages;
    Record saved_paths[NETWORK_COUNT];
    bool saved_flags[NETWORK_COUNT] = {};
    Record saved_engine_path;
    int32_t saved_memory_resident = 0;
    std::unique_ptr<test::FaultyFiles> files;  // installed from the set-up to the tear-down
};

// The tests of its waits, which run in both wait modes; the others run once.
class ResidentEngineWaits : public ResidentEngine {};

struct Calculation {
    bool starts_engine;
    bool finish;  // the command file ends with FINISHANDEXIT
    int32_t counter_after;
};

TEST_P(ResidentEngine, RestartsTheEngineAfterEveryThirdHandOver) {
    // The counter at writing runs 1 (the start), 1, 2, 3 (FINISHANDEXIT: engine A
    // exits), 4 (A gone: FINISHANDEXIT to engine B, which answers once), 1 (C).
    const Calculation calculations[] = {
        {true, false, 0}, {false, false, 1}, {false, false, 2}, {false, true, 3},
        {true, true, 0},  {true, false, 0},  {false, false, 1},
    };
    Record short_engine;
    SHORT_PATH(view_of(test::standin_engine()), short_engine);
    for (size_t k = 0; k < std::size(calculations); ++k) {
        const Calculation& row = calculations[k];
        SCOPED_TRACE("calculation " + std::to_string(k + 1));
        messages.clear();
        forget_published();
        calculate();
        EXPECT_EQ(launches(), row.starts_engine ? 1 : 0);
        if (row.starts_engine) {
            EXPECT_EQ(messages.count_starting_with("Launching : " + test::trimmed(short_engine) + " \"@" +
                                                   short_command_file() + "\" -b"),
                      1);
        }
        EXPECT_EQ(published(), std::vector<std::string>{command_text(row.finish)});
        EXPECT_EQ(run_counter(1), row.counter_after);
        EXPECT_TRUE(solution_was_read(1));
        EXPECT_EQ(engine_slot(1), ENGINE_LAUNCH_SLOT);
        EXPECT_EQ(messages.count_starting_with("WARNING"), 0);
    }

    // Engine C still serves: NXEND ends it and then tells it to finish, once
    // a second, until its slot is seen ended.
    int32_t status = 0;
    NXEND(&status);
    EXPECT_EQ(test::read_file(command_file()), std::string(" FINISHANDEXIT") + platform::LINE_END);
    expect_no_engine_left();
}

TEST_P(ResidentEngine, CountOfOneStartsAFreshEngineForEveryCalculation) {
    config::set_memory_resident(1);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("calculation " + std::to_string(k));
        messages.clear();
        forget_published();
        calculate();
        EXPECT_EQ(launches(), 1);
        EXPECT_EQ(published(), std::vector<std::string>{command_text(true)});
        EXPECT_EQ(run_counter(1), 0);
        EXPECT_TRUE(solution_was_read(1));
    }
}

TEST_P(ResidentEngine, LeftoverCommandFileIsReplacedWhenNoEngineServes) {
    test::write_file(command_file(), " FINISHANDEXIT\n");  // from a stop of an earlier session
    calculate();
    EXPECT_EQ(launches(), 1);
    EXPECT_EQ(published(), std::vector<std::string>{command_text(false)});
    EXPECT_TRUE(solution_was_read(1));
}

TEST_P(ResidentEngine, MissingModelTextFileLeavesRunnetWithoutAName) {
    std::filesystem::remove(model_text_file());
    calculate();
    std::vector<std::string> files = published();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], command_text(false, false));
    EXPECT_NE(files[0].find(" RUNNET  -r-1.0 -v0 -b -d567  "), std::string::npos);
    EXPECT_EQ(launches(), 1);
}

// The one engine slot serves network 1; network 2 gets its command file but no
// engine, and is neither waited for nor read.
TEST_P(ResidentEngine, SecondNetworkFindsTheEngineSlotTaken) {
    test::TempDir other;
    std::string other_model = other.file("OTHER.BPN");
    config::set_model_path(2, view_of(other_model));
    config::set_run_flag(2, true);
    calculate();
    EXPECT_TRUE(solution_was_read(1));
    EXPECT_FALSE(solution_was_read(2));
    EXPECT_EQ(launches(), 1);
    EXPECT_EQ(messages.count_starting_with("Maximum application limit reached."), 1);
    EXPECT_EQ(messages.count_starting_with("Waiting for OXR Engine : "), 1);
    EXPECT_EQ(engine_slot(2), 0);
    EXPECT_EQ(run_counter(2), 0);
    EXPECT_TRUE(test::exists(other.file("OTHER.CMD")));
}

// Once a launch has failed no command file is written, yet a network without
// an engine still tries to start one.
TEST_P(ResidentEngine, FailedLaunchWritesNoFurtherCommandFiles) {
    config::set_engine_path(view_of(dir.file("missing.exe")));
    test::TempDir other;
    config::set_model_path(2, view_of(other.file("OTHER.BPN")));
    config::set_run_flag(2, true);
    calculate();
    EXPECT_EQ(messages.count_starting_with("ERROR : Application not found : OXRENGINE"), 2);
    EXPECT_EQ(messages.count_starting_with("Waiting for OXR Engine : "), 0);
    EXPECT_EQ(published().size(), 1u);  // network 1's, before its launch failed
    EXPECT_FALSE(test::exists(other.file("OTHER.CMD")));
    EXPECT_FALSE(solution_was_read(1));
    EXPECT_EQ(engine_slot(1), 0);
}

// A hand-over that cannot be completed is written whole again a second later;
// nothing short of a whole file is ever moved under the command file's name.
TEST_P(ResidentEngine, FailedHandOverIsRetriedAndNeverPublishesHalfAFile) {
    const Fault faults[] = {Fault::open_fails, Fault::write_fails, Fault::move_fails};
    const char* names[] = {"open fails", "write fails", "move fails"};
    for (size_t k = 0; k < std::size(faults); ++k) {
        SCOPED_TRACE(names[k]);
        forget_published();
        files->clear_faults();
        files->fail(hand_over_fault(faults[k]));
        calculate();
        EXPECT_TRUE(files->faults_met());
        EXPECT_EQ(published(), std::vector<std::string>{command_text(false)});
        EXPECT_TRUE(solution_was_read(1));
    }
    EXPECT_EQ(launches(), 1);
}

// The child starts, finds the command file and ends without answering: the
// wait ends with its slot and the three warnings follow. The next calculation
// starts a new engine.
TEST_P(ResidentEngineWaits, EngineThatExitsWithoutAnsweringGivesTheThreeWarnings) {
    child_engine_does("check FIELD.CMD\nsilent\n");
    calculate();

    EXPECT_EQ(test::read_file(dir.file("engine-record.txt")), "[@" + short_command_file() + "]\n[-b]\nFIELD.CMD=yes\n");
    Record engine;
    SHORT_PATH(view_of(test::child_program()), engine);
    const std::vector<test::Message> expected = {
        {"Launching : " + test::trimmed(engine) + " \"@" + short_command_file() + "\" -b", 10, 1, 0},
        {"Waiting for OXR Engine : " + model + " to converge...", 11, 1, 0},
        {"", 11, 1, 0},
        {"Time elapsed =     0 seconds.", -11, 12, 0},
        {"Current time is : ", 11, 1, 0},
        {"Reading OXR solution data...", 11, 1, 0},
        {"WARNING : OXR Engine ended with exit code 0 : " + model, 9, 1, 0},
        {"WARNING : Error in reading PNS file " + solution_file(), 9, 1, 0},
        {"Network was unable to run. It may have finished. Please check the TALVORN-Net Output file from the NET "
         "editor for possible reasons for this.",
         9, 1, 0},
        {"Another possibility is that the TALVORN-Net engine failed to run at all. Please check the Configuration "
         "dialog to make sure the Net engine entry is correct",
         9, 1, 0},
        {"Current time is : ", 9, 1, 0},
    };
    test::expect_messages(messages.messages(), expected);
    EXPECT_FALSE(solution_was_read(1));
    EXPECT_EQ(engine_slot(1), ENGINE_LAUNCH_SLOT);  // kept after reading; found ended next time

    messages.clear();
    calculate();
    EXPECT_EQ(launches(), 1);
    EXPECT_EQ(published().size(), 2u);
    EXPECT_EQ(published()[1], command_text(false));
}

// The test does the engine's file work while the child only holds the slot: a
// command file not yet taken holds up the next hand-over, until it is taken or
// the engine has gone.
TEST_P(ResidentEngineWaits, NextHandOverWaitsUntilTheEngineHasTakenItsCommandFile) {
    child_engine_does("hang\n");
    std::thread first([this] { calculate(); });
    EXPECT_TRUE(wait_until([this] { return child_started(); }));
    EXPECT_EQ(test::read_file(command_file()), command_text(false));
    answer();
    first.join();
    EXPECT_TRUE(solution_was_read(1));

    // Taken by the engine: the next command file follows.
    std::thread second([this] { calculate(); });
    pause_milliseconds(300);
    EXPECT_TRUE(test::exists(solution_file()));  // not yet deleted: the hand-over waits
    EXPECT_EQ(published().size(), 1u);
    std::filesystem::remove(command_file());
    EXPECT_TRUE(wait_until([this] { return test::exists(command_file()); }));
    EXPECT_FALSE(test::exists(solution_file()));
    answer();
    second.join();
    EXPECT_TRUE(solution_was_read(1));
    EXPECT_EQ(run_counter(1), 1);

    // The engine ends with its command file untaken: a new engine gets the next one.
    std::thread third([this] { calculate(); });
    pause_milliseconds(300);
    EXPECT_EQ(published().size(), 2u);
    std::filesystem::remove(dir.file("engine-record.txt"));
    terminate_slot_process(ENGINE_LAUNCH_SLOT);
    EXPECT_TRUE(wait_until([this] { return child_started(); }));
    answer();
    third.join();
    EXPECT_TRUE(solution_was_read(1));
    EXPECT_EQ(launches(), 2);
    EXPECT_EQ(run_counter(1), 0);
    std::vector<std::string> files = published();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2], command_text(false));
}

// An engine that answered its FINISHANDEXIT may take a while to exit. The next
// calculation waits until it has gone and starts a new engine, rather than
// handing its command file to one that will never answer it.
TEST_P(ResidentEngineWaits, EngineToldToFinishIsWaitedForBeforeANewOneStarts) {
    config::set_memory_resident(1);
    child_engine_does("hang\n");
    std::thread first([this] { calculate(); });
    EXPECT_TRUE(wait_until([this] { return child_started(); }));
    EXPECT_EQ(test::read_file(command_file()), command_text(true));
    std::filesystem::remove(command_file());
    answer();
    first.join();
    EXPECT_TRUE(solution_was_read(1));

    std::thread second([this] { calculate(); });
    pause_milliseconds(1500);
    EXPECT_EQ(published().size(), 1u);
    std::filesystem::remove(dir.file("engine-record.txt"));
    terminate_slot_process(ENGINE_LAUNCH_SLOT);  // the engine exits at last
    EXPECT_TRUE(wait_until([this] { return child_started(); }, 5000));
    answer();
    second.join();
    EXPECT_TRUE(solution_was_read(1));
    EXPECT_EQ(launches(), 2);
    EXPECT_EQ(published().size(), 2u);
}

// An engine that never answers is stopped at the time limit, through the stop
// file first, and nothing is read; the next calculation starts a new engine
// with its own command file. The limit runs out in virtual time.
TEST_P(ResidentEngineWaits, EngineThatNeverAnswersIsStoppedAtTheTimeLimitAndANewOneStarts) {
    child_engine_does("hang\n");
    {
        // A short limit: fast waits poll the solution file every few virtual
        // milliseconds, each pass a real millisecond.
        test::VirtualClock clock;
        config::set_time_limit_milliseconds(3000);
        calculate();
        EXPECT_GE(clock.elapsed_milliseconds(), 3000);
    }
    config::set_time_limit_milliseconds(0);
    EXPECT_TRUE(stopped_at_time_limit(1));
    EXPECT_EQ(messages.count_starting_with("ERROR : OXR Engine has not answered within the time limit of 3 s and "
                                           "is stopped : " +
                                           model),
              1);
    EXPECT_TRUE(test::exists(dir.file("SUICIDE.now")));
    EXPECT_EQ(engine_slot(1), 0);
    EXPECT_FALSE(slot_has_process(ENGINE_LAUNCH_SLOT));
    EXPECT_FALSE(solution_was_read(1));
    EXPECT_EQ(messages.count_starting_with("Reading OXR solution data..."), 0);

    std::filesystem::remove(dir.file("SUICIDE.now"));  // as the end of the cycle does
    config::set_engine_path(view_of(test::standin_engine()));
    messages.clear();
    forget_published();
    calculate();
    EXPECT_FALSE(stopped_at_time_limit(1));
    EXPECT_EQ(launches(), 1);
    EXPECT_EQ(published(), std::vector<std::string>{command_text(false)});
    EXPECT_TRUE(solution_was_read(1));
    EXPECT_EQ(run_counter(1), 0);
}

// NXEND on the host's thread ends an engine that never answers; the wait on
// the worker ends with it.
TEST_P(ResidentEngineWaits, EndStopsAnEngineThatNeverAnswers) {
    child_engine_does("hang\n");
    std::thread worker([this] { calculate(); });
    EXPECT_TRUE(wait_until([this] { return child_started() && slot_has_process(ENGINE_LAUNCH_SLOT); }));

    int32_t status = 0;
    NXEND(&status);
    worker.join();

    EXPECT_FALSE(solution_was_read(1));
    EXPECT_EQ(messages.count_starting_with("WARNING : Error in reading PNS file "), 1);
    std::filesystem::remove(command_file());
    expect_no_engine_left();
}

INSTANTIATE_TEST_SUITE_P(Waits, ResidentEngineWaits, test::every_wait_mode(), test::wait_mode_name);
INSTANTIATE_TEST_SUITE_P(Once, ResidentEngine, test::fast_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
