// One calculation cycle: the model text file rewritten with the queued lines,
// the branch keyword files written, the engine run and everything put back.
// Portable code.
#pragma once

#include <cstdint>

#include "util/text.h"

namespace nx {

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
// could not be started or its answer could not be read. Refused lines or a
// keyword file not written whole start no engine: the result tables keep what
// they held (a batch engine still runs on a model whose text file is missing).
int32_t last_cycle_status();

// NXGET's notice after a calculation not done: which calculation's values the
// result tables hold (the last one done, none, or what was read of the answer
// to one not done).
void tell_values_held();

// The number of calculation cycles begun: what is said once per calculation is
// said again when it moves.
uint32_t calculation_number();

}  // namespace nx
