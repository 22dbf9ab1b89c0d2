// Calls from a second thread of the host while a calculation runs, issued at
// every point of the cycle: they never hurt the calculation, the model text
// file or the files beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "child/child_program.h"
#include "config/configuration.h"
#include "cycle/calculation_cycle.h"
#include "engine/engine_run.h"
#include "interface/coupling.h"
#include "interface/worker.h"
#include "model/scanner.h"
#include "nxlink.h"
#include "support/coupling_fixture.h"
#include "support/test_support.h"
#include "support/virtual_clock.h"
#include "support/wait_modes.h"
#include "util/host_status.h"

namespace nx {
namespace {

namespace fs = std::filesystem;

// Spacing and line ends are the user's own: the file must come back byte for byte.
const char MODEL[] =
    "! two wells to one separator\r\n"
    "source name=W1 fluid=1 gas=2.0 temp=70\r\n"
    "source name=W2 fluid=2 gas=1.2 temp=65   \r\n"
    "sink name=SEP pressure=3.0e6\r\n"
    "branch name=BW1 file=BW1.WEL start=W1 end=M1 resistance=2.0e5 length=1500\r\n"
    "branch name=BW2 file=BW2.WEL start=W2 end=M1 resistance=3.0e5 length=2500\r\n"
    "branch name=EXPORT start=M1 end=SEP resistance=2.0e4 length=12000\r\n";

// The second thread's call.
enum class Call { calculation, end, initialise, set_model, set_engine_path, set_memory_resident };

// Where in the cycle the call is issued: before the cycle's first step (0),
// before each of its ten steps (1..10), after its last (11), or while the
// engine runs (12: an engine that answers only when told).
constexpr int BEFORE_CYCLE = 0;
constexpr int AFTER_LAST_STEP = 11;
constexpr int DURING_ENGINE = 12;

// What the worker's hooks share with the test. Set before each calculation is
// posted, read on the worker; the competitor is joined after NXCALC returns.
struct Race {
    Call call = Call::calculation;
    int fire_at = -1;
    bool fired = false;
    std::string folder;
    std::string model_file;      // for the second NXINI
    std::string setting_before;  // the setting the second call changes, as the cycle began
    std::atomic<bool> setting_changed_in_cycle{false};
    std::atomic<bool> call_returned{false};
    int32_t call_status = 9;
    std::thread competitor;
};
Race race;

std::string setting_of(Call call) {
    switch (call) {
        case Call::set_model: return test::trimmed(config::model_path(1));
        case Call::set_engine_path: return test::trimmed(config::engine_path());
        case Call::set_memory_resident: return std::to_string(config::memory_resident());
        default: return std::string();
    }
}

std::string other_engine() { return race.folder + platform::DIRECTORY_SEPARATOR + "other-engine.exe"; }
std::string other_model() { return race.folder + platform::DIRECTORY_SEPARATOR + "OTHER.TNT"; }

void make_call() {
    int32_t status = 9;
    switch (race.call) {
        case Call::calculation: NXCALC(&status); break;
        case Call::end: NXEND(&status); break;
        case Call::initialise: {
            std::string directory = race.folder;
            status = 999;
            NXINI(directory.data(), int32_t(directory.size()), "NET.TNT", 7, &status);
            break;
        }
        case Call::set_model: {
            std::string path = other_model();
            NXSETNETMODEL(path.c_str(), int32_t(path.size()), &status);
            break;
        }
        case Call::set_engine_path: {
            std::string path = other_engine();
            NXSETENGINEPATH(path.c_str(), int32_t(path.size()), &status);
            break;
        }
        case Call::set_memory_resident: {
            float count = 3.0f;
            NXSETPROPS("MEMRES", 6, &count, &status);
            break;
        }
    }
    race.call_status = status;
    race.call_returned = true;
}

// Issues the second call and lets it get under way: a refusal returns at once,
// a cancel shows at once; a call that waits gives no sign, so it is given a
// moment in which it would change its setting if it did not wait.
void fire() {
    race.fired = true;
    race.competitor = std::thread(make_call);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto under_way = [] {
        switch (race.call) {
            case Call::calculation: return race.call_returned.load();
            case Call::end:
            case Call::initialise: return engine_run_cancelled() || race.call_returned.load();
            default: return false;
        }
    };
    bool waits = race.call != Call::calculation && race.call != Call::end && race.call != Call::initialise;
    if (waits) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    while (!under_way() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void arrive(int position) {
    if (!race.fired && position == race.fire_at) fire();
    if (race.fired && setting_of(race.call) != race.setting_before) race.setting_changed_in_cycle = true;
}

bool cancels(Call call) { return call == Call::end || call == Call::initialise; }

void tell_engine_to_answer() {
    test::write_file(race.folder + platform::DIRECTORY_SEPARATOR + "engine-go.txt", "go\n");
}

// The engine of the during-engine offset holds its answer until the second
// call is under way.
void run_engine_in_race(bool resident) {
    std::thread watch;
    if (race.fire_at == DURING_ENGINE && !race.fired) {
        watch = std::thread([] {
            std::string record = race.folder + platform::DIRECTORY_SEPARATOR + "engine-record.txt";
            test::wait_until([&] { return test::exists(record); }, 20000);
            fire();
            // A cancelled engine is told to stop by the stop file alone: told
            // to answer as well, it could be stopped half-way through its answer.
            if (!cancels(race.call)) tell_engine_to_answer();
        });
    }
    native_cycle_steps().run_engine(resident);
    if (watch.joinable()) watch.join();
    // The engines after the stopped one (a second NXINI's) answer at once.
    tell_engine_to_answer();
}

const CycleSteps RACING_STEPS = {
    [] { arrive(1), native_cycle_steps().number_plot_cases(); },
    [](TextView line) { arrive(2), native_cycle_steps().queue_model_line(line); },
    [] { arrive(3), native_cycle_steps().rewrite_model_files(); },
    [](int32_t index, TextView line) {
        if (index == 1) arrive(4);
        native_cycle_steps().queue_branch_line(index, line);
    },
    [] { arrive(5), native_cycle_steps().write_branch_files(); },
    [](bool resident) { arrive(6), run_engine_in_race(resident); },
    [](int32_t network) { arrive(7), native_cycle_steps().reinstate_model_file(network); },
    [](int32_t network) { arrive(8), native_cycle_steps().backup_model_file(network); },
    [](int32_t network) { arrive(9), native_cycle_steps().clear_branch_files(network); },
    [] {
        arrive(10);
        native_cycle_steps().clear_model_lines();
        arrive(AFTER_LAST_STEP);
    },
};

class CallsDuringACalculation : public test::CouplingTest {
protected:
    void SetUp() override {
        race.folder = dir_.path();
        test::write_file(model_file(), MODEL);
        use_engine(test::standin_engine());
    }
    void TearDown() override {
        set_cycle_observer(nullptr);
        reset_cycle_steps();
        CouplingTest::TearDown();
    }
    std::string model_file() const { return dir_.file("NET.TNT"); }
    void initialise() { ASSERT_EQ(start(dir_.path(), "NET.TNT"), 0); }
    // Every file of the folder not named here was left behind by mistake. The
    // backup and the folder's lock are kept while the coupling is set up on
    // the model, and may go when another model is set.
    // An engine stopped is left the command file that tells a resident one to finish.
    enum class Backup { kept, deleted, either };
    std::set<std::string> unexpected_files(Backup backup, bool engine_stopped) const {
        bool backup_expected = backup == Backup::kept;
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            std::string name = entry.path().filename().string();
            // The engine's own files, the child engine's solution under its working
            // name among them: under Wine a stopped child may run on for a moment.
            bool engine_output = name == "NET.PNS" || name == "NET.PNS.part" || name == "NET.LOG" ||
                                 name.rfind("engine-", 0) == 0 ||
                                 (name.size() > 4 && name.compare(name.size() - 4, 4, ".PLC") == 0);
            bool finish_command = engine_stopped && name == "NET.CMD" &&
                                  test::read_file(entry.path().string()).rfind(" FINISHANDEXIT", 0) == 0;
            if (name == "NET.TNT" || engine_output || finish_command ||
                (backup != Backup::deleted && (name == "NET.TNB" || name == "NXLINK.LCK")))
                continue;
            left.insert(name);
        }
        if (backup_expected && !test::exists(dir_.file("NET.TNB"))) left.insert("(NET.TNB missing)");
        return left;
    }
    // One calculation from this thread with the second call issued at the
    // offset; returns this thread's NXCALC status.
    int32_t race_once(Call call, int offset) {
        test::write_file(dir_.file("engine-control.txt"), "hold\n----\n" + solution_);
        std::remove(dir_.file("engine-record.txt").c_str());
        std::remove(dir_.file("engine-go.txt").c_str());
        std::remove(dir_.file("NET.CMD").c_str());
        use_engine(offset == DURING_ENGINE ? test::child_program() : test::standin_engine());
        race.call = call;
        race.fire_at = offset;
        race.fired = false;
        race.setting_before = setting_of(call);
        race.setting_changed_in_cycle = false;
        race.call_returned = false;
        race.call_status = 9;
        set_cycle_steps(RACING_STEPS);
        set_cycle_observer([] { arrive(BEFORE_CYCLE); });
        int32_t status = 9;
        NXCALC(&status);
        // A second NXINI runs its own calculation after this one.
        if (race.competitor.joinable()) race.competitor.join();
        set_cycle_observer(nullptr);
        reset_cycle_steps();
        return status;
    }

    std::string solution_;  // the stand-in's answer, handed back by the holding engine
};

TEST_P(CallsDuringACalculation, NeverHurtTheCalculationOrTheModel) {
    test::VirtualClock clock;
    initialise();
    solution_ = test::read_file(dir_.file("NET.PNS"));
    ASSERT_FALSE(solution_.empty());
    const struct {
        const char* name;
        Call call;
    } rows[] = {
        {"NXCALC is refused with status 2", Call::calculation}, {"NXEND cancels, then puts everything away", Call::end},
        {"NXINI cancels, then starts again", Call::initialise}, {"NXSETNETMODEL waits", Call::set_model},
        {"NXSETENGINEPATH waits", Call::set_engine_path},       {"NXSETPROPS waits", Call::set_memory_resident},
    };
    for (const auto& row : rows) {
        for (int offset = BEFORE_CYCLE; offset <= DURING_ENGINE; ++offset) {
            SCOPED_TRACE(std::string(row.name) + ", offset " + std::to_string(offset));
            test::MessageRecorder messages;
            int32_t status = race_once(row.call, offset);
            EXPECT_TRUE(race.fired);
            EXPECT_TRUE(race.call_returned);
            EXPECT_EQ(test::read_file(model_file()), MODEL);
            EXPECT_EQ(status, cancels(row.call) ? STATUS_NOT_DONE : STATUS_DONE);
            Backup backup = row.call == Call::end         ? Backup::deleted
                            : row.call == Call::set_model ? Backup::either
                                                          : Backup::kept;
            EXPECT_EQ(unexpected_files(backup, cancels(row.call) && offset == DURING_ENGINE), std::set<std::string>{});
            switch (row.call) {
                case Call::calculation: EXPECT_EQ(race.call_status, STATUS_BUSY); break;
                case Call::end:
                case Call::initialise: {
                    std::string caller = row.call == Call::end ? "NXEND" : "NXINI";
                    EXPECT_EQ(messages.count_starting_with("WARNING : " + caller +
                                                           " called during a calculation : the calculation is "
                                                           "stopped and not done"),
                              1);
                    if (row.call == Call::initialise) {
                        EXPECT_EQ(race.call_status, 0);
                    }
                    break;
                }
                default:
                    EXPECT_FALSE(race.setting_changed_in_cycle);
                    EXPECT_NE(setting_of(row.call), race.setting_before);
            }
            // Back to a coupling set up on the model, for the next offset.
            if (row.call == Call::end || row.call == Call::set_model) {
                use_engine(test::standin_engine());
                initialise();
            }
            if (row.call == Call::set_memory_resident) {
                float none = 0.0f;
                NXSETPROPS("MEMRES", 6, &none, &status);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, CallsDuringACalculation, test::every_wait_mode(), test::wait_mode_name);

// Two threads that call NXCALC at the same moment: each call that is not
// refused with status 2 had a calculation of its own, round after round (one
// refused while the other runs, or both run one after the other). No model is
// set, so a round costs no engine run (the calculation itself is not done).
std::atomic<int> cycles_run{0};

class SimultaneousCalculations : public test::InEachWaitMode {
protected:
    void TearDown() override { set_cycle_observer(nullptr); }
};

TEST_P(SimultaneousCalculations, EachCallThatRunsHasACalculationOfItsOwn) {
    test::VirtualClock clock;
    NXFIRSTINI();
    // Whatever coupling an earlier test of the process ended.
    open_coupling();
    // Without a model or branches the cycle writes no file anywhere.
    config::set_model_path(1, TextView());
    clear_network_lists();
    set_cycle_observer([] { ++cycles_run; });
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        cycles_run = 0;
        std::atomic<int> ready{0};
        int32_t statuses[2] = {9, 9};
        auto call = [&](int k) {
            ++ready;
            while (ready.load() < 2) {
            }
            NXCALC(&statuses[k]);
        };
        std::thread first(call, 0), second(call, 1);
        first.join();
        second.join();
        int ran = 0;
        for (int32_t status : statuses) {
            EXPECT_TRUE(status == STATUS_BUSY || status == STATUS_NOT_DONE) << status;
            ran += status != STATUS_BUSY;
        }
        EXPECT_GE(ran, 1);
        ASSERT_EQ(cycles_run.load(), ran) << statuses[0] << " " << statuses[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, SimultaneousCalculations, test::every_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
