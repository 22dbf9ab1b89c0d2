// The calculation worker, the request slot it serves and the steps of one
// calculation cycle. Portable code.
#pragma once

#include <cstdint>

#include "util/text.h"

namespace nx {

// Body of the calculation worker thread: waits for request slot 0 (100 ms
// polls, or woken by the request with fast waits), runs one calculation cycle,
// clears the slot; forever. The argument is ignored.
void CALC_WORKER(int32_t ignored);

// True while request slot 0 is set: a calculation is posted or running. The
// worker's clearing of the slot publishes everything the cycle wrote.
bool calculation_pending();
// Run flag 1, then slot 0; returns at once.
void post_request();
// Slot 0 cleared, whatever the worker does.
void clear_calculation_request();

// Posts a calculation and waits for it: status 2 at once when one is already
// pending; otherwise the request, then 1-second sleeps until the worker clears
// the slot (with fast waits, woken by the clearing). status is not written on
// that path.
void post_calculation(int32_t& status);

// Called on the worker thread at the start of every cycle, before its first
// step; tests use it to hold a cycle open. nullptr removes it.
using CycleObserver = void (*)();
void set_cycle_observer(CycleObserver observer);

// The steps of one calculation cycle. Tests replace them to watch their order
// or to make one fail.
struct CycleSteps {
    void (*number_plot_cases)();
    void (*queue_model_line)(TextView line);
    void (*rewrite_model_files)();
    void (*queue_branch_line)(int32_t index, TextView line);
    void (*write_branch_files)();
    void (*run_engine)(bool resident);  // the memory-resident engine, or a batch run
    void (*reinstate_model_file)(int32_t network);
    void (*backup_model_file)(int32_t network);
    void (*clear_branch_files)(int32_t network);
    void (*clear_model_lines)();
};
const CycleSteps& native_cycle_steps();
void set_cycle_steps(const CycleSteps& steps);
void reset_cycle_steps();

// One calculation cycle, as the worker runs it after seeing slot 0 (tests call
// it directly). Every step runs, whatever an earlier one threw: the model text
// file is always put back. Does not clear slot 0.
void run_calculation_cycle();

// How the last finished cycle went, for NXCALC: STATUS_DONE when network 1
// took part, its lines reached its model text file and its keyword files whole
// and its solution was read without error; STATUS_NOT_DONE when the lines were
// refused, a keyword file could not be written whole, no engine ran, it
// could not be started or its answer could not be read.
int32_t last_cycle_status();

// The number of calculation cycles begun: what is said once per calculation is
// said again when it moves.
uint32_t calculation_number();

}  // namespace nx
