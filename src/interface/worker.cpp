// The calculation worker and the request handshake. Portable code.
#include "interface/worker.h"

#include <atomic>

#include "config/configuration.h"
#include "engine/branch_keywords.h"
#include "engine/engine_run.h"
#include "engine/launcher.h"
#include "model/model_operations.h"
#include "model/plot_requests.h"
#include "model/scanner.h"
#include "platform/platform.h"

namespace nx {

namespace {

constexpr int32_t WORKER_POLL_MS = 100;
constexpr int32_t HOST_POLL_SECONDS = 1;

// Request slot 0. The worker's clearing (release) publishes everything the
// cycle wrote to the host's test (acquire).
std::atomic<int32_t> CALCULATION_REQUEST{FLAG_FALSE};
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

// Returns once slot 0 is as wanted, woken by its change; no time limit.
void wait_for_request_state(bool pending) {
    for (;;) {
        uint32_t seen = request_changed->count();
        if (calculation_pending() == pending) return;
        request_changed->wait_past(seen);
    }
}

// The host's wait in whole-second polls. Under a time limit the poll running
// when the limit ends is cut there, and from then on the host wakes as soon as
// the calculation ends (the engine is being stopped), so that the limit holds
// to within a second rather than a second's poll on top of the stop.
void wait_in_host_polls(int64_t limit_milliseconds) {
    if (limit_milliseconds <= 0) {
        do {
            sleep_seconds(HOST_POLL_SECONDS);
        } while (calculation_pending());
        return;
    }
    const int64_t deadline = platform::steady_milliseconds() + limit_milliseconds;
    for (;;) {
        uint32_t seen = request_changed->count();
        int64_t left = deadline - platform::steady_milliseconds();
        if (left > 0) {
            platform::sleep_milliseconds(static_cast<int32_t>(left < 1000 * HOST_POLL_SECONDS ? left : 1000 * HOST_POLL_SECONDS));
        } else if (calculation_pending()) {
            platform::sleep_unless_signalled(*request_changed, seen, 1000 * HOST_POLL_SECONDS);
        }
        if (!calculation_pending()) return;
    }
}

void wait_for_work() {
    if (config::fast_waits()) {
        wait_for_request_state(true);
        return;
    }
    // The first test comes before the first sleep. A host that switches to
    // fast waits meanwhile is served at the next test.
    while (!calculation_pending()) platform::sleep_milliseconds(WORKER_POLL_MS);
}

}  // namespace

bool calculation_pending() { return is_set(CALCULATION_REQUEST.load(std::memory_order_acquire)); }

void post_request() {
    config::set_run_flag(COUPLED_NETWORK, true);
    CALCULATION_REQUEST.store(FLAG_TRUE, std::memory_order_release);
    request_changed->raise();
}

void clear_calculation_request() {
    CALCULATION_REQUEST.store(FLAG_FALSE, std::memory_order_release);
    request_changed->raise();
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
    if (refused_for_blocking_file()) return;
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
    if (!config::model_path(COUPLED_NETWORK).view().first(10).is_blank()) {
        run_step([&] {
            steps.run_engine(resident);
            answered = solution_was_read(COUPLED_NETWORK);
        });
    }

    run_step([&] { steps.reinstate_model_file(COUPLED_NETWORK); });
    run_step([&] { steps.backup_model_file(COUPLED_NETWORK); });
    run_step([&] { steps.clear_branch_files(COUPLED_NETWORK); });
    run_step([&] { steps.clear_model_lines(); });
    cycle_status.store(answered && !lines_refused ? STATUS_DONE : STATUS_NOT_DONE);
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
        clear_calculation_request();
        clear_launch_failed();
    }
}

void post_calculation(int32_t& status) {
    if (calculation_pending()) {
        status = STATUS_BUSY;
        return;
    }
    post_request();
    if (config::fast_waits()) {
        wait_for_request_state(false);
        return;
    }
    wait_in_host_polls(config::time_limit_milliseconds());
}

}  // namespace nx
