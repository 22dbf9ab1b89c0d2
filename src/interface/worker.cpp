// The calculation worker and the request handshake. Portable code.
#include "interface/worker.h"

#include <atomic>

#include "config/configuration.h"
#include "cycle/calculation_cycle.h"
#include "engine/engine_run.h"
#include "engine/launcher.h"
#include "platform/platform.h"
#include "util/host_status.h"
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

// An observer that throws keeps no cycle from running.
void tell_cycle_observer() noexcept {
    try {
        if (CycleObserver observer = cycle_observer.load()) observer();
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

void tell_cancelled(TextView caller) { SHOW_MESSAGE(MessageId::CALCULATION_CANCELLED, {caller.trimmed()}); }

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
    int32_t status = last_cycle_status();
    release_calculation_slot();
    return status;
}

void set_cycle_observer(CycleObserver observer) { cycle_observer.store(observer); }

void CALC_WORKER(int32_t) {
    for (;;) {
        wait_for_work();
        tell_cycle_observer();
        run_calculation_cycle();
        set_slot_state(SLOT_FINISHED);
        clear_launch_failed();
    }
}

}  // namespace nx
