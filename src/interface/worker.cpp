// The calculation worker and the request handshake. Portable code.
#include "interface/worker.h"

#include <atomic>

#include "engine/engine_run.h"
#include "engine/keyword_tables.h"
#include "interface/state.h"
#include "model/model_operations.h"
#include "platform/platform.h"

namespace nx {

namespace {

constexpr int32_t WORKER_POLL_MS = 100;
constexpr int32_t HOST_POLL_SECONDS = 1;
constexpr int32_t NETWORK_1 = 1;
constexpr int32_t BRANCH_INDEX_1 = 1;
constexpr int32_t ENGINE_FLAG = 1;

std::atomic<CycleObserver> cycle_observer{nullptr};
// Written by the worker before it clears slot 0, read by the host after.
std::atomic<int32_t> cycle_status{STATUS_NOT_DONE};

// The host-side wait sleeps whole seconds.
void sleep_seconds(int32_t seconds) { platform::sleep_milliseconds(seconds * 1000); }

void RESET_PLOT_CASES() {
    for (PlotCase& entry : PLOT_CASE_TABLE) entry.branch = 0;
    for (int32_t k = 1; k <= BRANCH_LIST.count; ++k) {
        plot_case(k).branch = k;
        plot_case(k).kind = PLOT_KIND_COMPRESSOR_POWER;
    }
}

}  // namespace

void set_cycle_observer(CycleObserver observer) { cycle_observer.store(observer); }

void run_calculation_cycle() {
    int32_t status = 0;  // the steps' statuses are never inspected
    cycle_status.store(STATUS_NOT_DONE);
    RESET_PLOT_CASES();
    run_flag(1) = FLAG_TRUE;
    int32_t engine_mode = MEMORY_RESIDENT > 0 ? ENGINE_MODE_RESIDENT : ENGINE_MODE_BATCH;

    Record units_line("units out all=ENG");
    TNT_OPERATION("TNTADD", "APPEND", NETWORK_1, units_line, status);
    TNT_OPERATION("TNTUPDATE", TextView(), NETWORK_1, TextView(), status);

    Record plot_line("plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)");
    for (int32_t k = 1; k <= BRANCH_LIST.count; ++k) NXT_OPERATION("NXTADD", k, plot_line, status);
    NXT_OPERATION("NXTUPDATE", BRANCH_INDEX_1, TextView(), status);

    bool engine_ran = false;
    if (!model_path(1).view().first(10).is_blank()) {
        ENGINE_RUN(engine_mode, ENGINE_FLAG);
        engine_ran = true;
    }
    bool answered = engine_ran && solution_was_read(NETWORK_1);

    TNT_OPERATION("TNTREINSTATE", TextView(), NETWORK_1, TextView(), status);
    TNT_OPERATION("TNTBACKUP", TextView(), NETWORK_1, TextView(), status);
    NXT_OPERATION("NXTCLEAR", BRANCH_INDEX_1, TextView(), status);
    TNT_OPERATION("TNTCLEAR", TextView(), NETWORK_1, TextView(), status);
    cycle_status.store(answered ? STATUS_DONE : STATUS_NOT_DONE);
}

int32_t last_cycle_status() { return cycle_status.load(); }

void CALC_WORKER(int32_t) {
    for (;;) {
        while (!calculation_pending()) platform::sleep_milliseconds(WORKER_POLL_MS);
        try {
            if (CycleObserver observer = cycle_observer.load()) observer();
            run_calculation_cycle();
        } catch (...) {
            // Nothing can stop the cycle: the slot is cleared all the same.
        }
        REQUEST_SLOTS[0].store(FLAG_FALSE, std::memory_order_release);
        LAUNCH_FAILED.store(FLAG_FALSE);
    }
}

void post_calculation(int32_t& status) {
    if (calculation_pending()) {
        status = STATUS_BUSY;
        return;
    }
    run_flag(1) = FLAG_TRUE;
    REQUEST_SLOTS[0].store(FLAG_TRUE, std::memory_order_release);
    do {
        sleep_seconds(HOST_POLL_SECONDS);
    } while (calculation_pending());
}

}  // namespace nx
