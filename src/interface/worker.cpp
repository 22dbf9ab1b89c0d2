// The calculation worker and the request handshake. Portable code.
#include "interface/worker.h"

#include <atomic>

#include "config/configuration.h"
#include "engine/branch_keywords.h"
#include "engine/engine_run.h"
#include "engine/launcher.h"
#include "fluids/composition_table.h"
#include "model/model_operations.h"
#include "model/plot_requests.h"
#include "model/scanner.h"
#include "platform/platform.h"
#include "util/messages.h"

namespace nx {

namespace {

constexpr int32_t WORKER_POLL_MS = 100;
constexpr int32_t HOST_POLL_SECONDS = 1;

// Request slot 0 and who owns it. The worker's giving back (release) publishes
// everything the cycle wrote to the owner's test (acquire).
constexpr int32_t SLOT_FREE = FLAG_FALSE;
constexpr int32_t SLOT_REQUESTED = FLAG_TRUE;  // the worker's to run
constexpr int32_t SLOT_HELD = 2;               // a host call's own work
constexpr int32_t SLOT_FINISHED = 4;           // the cycle has ended; its poster collects the outcome
std::atomic<int32_t> CALCULATION_REQUEST{SLOT_FREE};
// Raised at every change of slot 0, for the fast waits on either side.
platform::LastingSignal request_changed;

std::atomic<CycleObserver> cycle_observer{nullptr};
// Written by the worker before it clears slot 0, read by the host after.
std::atomic<int32_t> cycle_status{STATUS_NOT_DONE};
std::atomic<uint32_t> cycles_started{0};

void run_engine(bool resident) {
    if (resident)
        ENGINE_RUN_RESIDENT();
    else
        ENGINE_RUN_BATCH();
}

const CycleSteps NATIVE_STEPS = {
    number_plot_cases, queue_model_line,     rewrite_model_files, queue_branch_line,  write_branch_files,
    run_engine,        reinstate_model_file, backup_model_file,   clear_branch_files, clear_model_lines,
};
CycleSteps steps_in_force = NATIVE_STEPS;

// A step that throws ends only itself: nothing may keep the later steps from
// putting the model text file back.
template <typename Step>
void run_step(Step step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

// The host-side wait sleeps whole seconds.
void sleep_seconds(int32_t seconds) { platform::sleep_milliseconds(seconds * 1000); }

int32_t slot_state() { return CALCULATION_REQUEST.load(std::memory_order_acquire); }

void set_slot_state(int32_t state) {
    CALCULATION_REQUEST.store(state, std::memory_order_release);
    request_changed->raise();
}

// Returns once slot 0 is in the state, woken by its change; no time limit.
void wait_for_slot_state(int32_t state) {
    for (;;) {
        uint32_t seen = request_changed->count();
        if (slot_state() == state) return;
        request_changed->wait_past(seen);
    }
}

// The host's wait in whole-second polls for the worker to give the slot back.
// Under a time limit the poll running when the limit ends is cut there, and
// from then on the host wakes as soon as the calculation ends (the engine is
// being stopped), so that the limit holds to within a second rather than a
// second's poll on top of the stop.
void wait_in_host_polls(int64_t limit_milliseconds) {
    auto running = [] { return slot_state() != SLOT_FINISHED; };
    if (limit_milliseconds <= 0) {
        do {
            sleep_seconds(HOST_POLL_SECONDS);
        } while (running());
        return;
    }
    const int64_t deadline = platform::steady_milliseconds() + limit_milliseconds;
    for (;;) {
        uint32_t seen = request_changed->count();
        int64_t left = deadline - platform::steady_milliseconds();
        if (left > 0) {
            const int64_t poll = int64_t{1000} * HOST_POLL_SECONDS;
            platform::sleep_milliseconds(static_cast<int32_t>(left < poll ? left : poll));
        } else if (running()) {
            platform::sleep_unless_signalled(*request_changed, seen, 1000 * HOST_POLL_SECONDS);
        }
        if (!running()) return;
    }
}

void wait_for_work() {
    if (config::fast_waits()) {
        wait_for_slot_state(SLOT_REQUESTED);
        return;
    }
    // The first test comes before the first sleep. A host that switches to
    // fast waits meanwhile is served at the next test.
    while (slot_state() != SLOT_REQUESTED) platform::sleep_milliseconds(WORKER_POLL_MS);
}

// The host side's wait for the worker to give the slot back.
void wait_until_finished() {
    if (config::fast_waits()) {
        wait_for_slot_state(SLOT_FINISHED);
        return;
    }
    wait_in_host_polls(config::time_limit_milliseconds());
}

// Free to held; the holder owns the coupling, so a cancel meant for an earlier
// calculation must not reach the next one.
bool take_free_slot() {
    int32_t expected = SLOT_FREE;
    if (!CALCULATION_REQUEST.compare_exchange_strong(expected, SLOT_HELD, std::memory_order_acq_rel)) return false;
    allow_engine_run();
    return true;
}

void tell_cancelled(TextView caller) {
    Record message;
    message.assign_joined(
        {"WARNING : ", caller.trimmed(), " called during a calculation : the calculation is stopped and not done"});
    SHOW_MESSAGE(message, PROBLEM);
}

}  // namespace

bool calculation_pending() { return slot_state() != SLOT_FREE; }

bool take_calculation_slot() { return take_free_slot(); }

void hold_calculation_slot(RunningCalculation running, TextView caller) {
    bool told = false;
    for (;;) {
        uint32_t seen = request_changed->count();
        if (take_free_slot()) return;
        if (running == RunningCalculation::cancelled && slot_state() == SLOT_REQUESTED) {
            cancel_engine_run();
            if (!told) tell_cancelled(caller);
            told = true;
        }
        if (config::fast_waits())
            request_changed->wait_past(seen);
        else
            sleep_seconds(HOST_POLL_SECONDS);
    }
}

void release_calculation_slot() { set_slot_state(SLOT_FREE); }

int32_t run_held_calculation() {
    config::set_run_flag(COUPLED_NETWORK, true);
    set_slot_state(SLOT_REQUESTED);
    wait_until_finished();
    int32_t status = cycle_status.load();
    release_calculation_slot();
    return status;
}

void set_cycle_observer(CycleObserver observer) { cycle_observer.store(observer); }

const CycleSteps& native_cycle_steps() { return NATIVE_STEPS; }
void set_cycle_steps(const CycleSteps& steps) { steps_in_force = steps; }
void reset_cycle_steps() { steps_in_force = NATIVE_STEPS; }

namespace {

// A file of the model that is no regular file would block the engine, or the
// cycle on it: the calculation is not done, nothing is written or deleted, and
// the queued lines are dropped so that none reaches a later calculation.
bool refused_for_blocking_file() {
    if (config::model_path(COUPLED_NETWORK).view().first(10).is_blank()) return false;
    bool plain = true;
    run_step([&] { plain = engine_files_are_plain(COUPLED_NETWORK); });
    if (plain) return false;
    clear_model_lines();
    drop_branch_lines();
    return true;
}

}  // namespace

void run_calculation_cycle() {
    const CycleSteps& steps = steps_in_force;
    cycle_status.store(STATUS_NOT_DONE);
    cycles_started.fetch_add(1);
    // Whatever the calculation gives, NXGET asks the composition manager anew.
    forget_compositions();
    if (refused_for_blocking_file()) return;
    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): the analyzer loses a reference captured by reference.
    run_step([&] { steps.number_plot_cases(); });
    config::set_run_flag(COUPLED_NETWORK, true);
    bool resident = config::memory_resident() > 0;

    Record units_line("units out all=ENG");
    run_step([&] { steps.queue_model_line(units_line); });
    // Lines that did not reach the model text file (a rewrite that threw among
    // them) leave the calculation undone.
    bool lines_refused = true;
    run_step([&] {
        steps.rewrite_model_files();
        lines_refused = model_lines_refused(COUPLED_NETWORK);
    });

    Record plot_line("plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)");
    run_step([&] {
        for (int32_t k = 1; k <= branch_list().count; ++k) steps.queue_branch_line(k, plot_line);
    });
    // A keyword file not written whole leaves the calculation undone as well.
    run_step([&] {
        steps.write_branch_files();
        lines_refused = lines_refused || branch_lines_refused();
    });

    bool answered = false;
    if (!config::model_path(COUPLED_NETWORK).view().first(10).is_blank() && !engine_run_cancelled()) {
        run_step([&] {
            steps.run_engine(resident);
            answered = solution_was_read(COUPLED_NETWORK);
        });
    }

    run_step([&] { steps.reinstate_model_file(COUPLED_NETWORK); });
    run_step([&] { steps.backup_model_file(COUPLED_NETWORK); });
    run_step([&] { steps.clear_branch_files(COUPLED_NETWORK); });
    run_step([&] { steps.clear_model_lines(); });
    // A cancel that came at any point of the cycle leaves it undone.
    bool cancelled = engine_run_cancelled();
    cycle_status.store(answered && !lines_refused && !cancelled ? STATUS_DONE : STATUS_NOT_DONE);
}

int32_t last_cycle_status() { return cycle_status.load(); }

uint32_t calculation_number() { return cycles_started.load(); }

void CALC_WORKER(int32_t) {
    for (;;) {
        wait_for_work();
        run_step([] {
            if (CycleObserver observer = cycle_observer.load()) observer();
        });
        run_calculation_cycle();
        set_slot_state(SLOT_FINISHED);
        clear_launch_failed();
    }
}

void post_calculation(int32_t& status) {
    if (!take_calculation_slot()) {
        status = STATUS_BUSY;
        return;
    }
    status = run_held_calculation();
}

}  // namespace nx
