// The calculation worker and the request handshake with the host's thread.
// Portable code.
#pragma once

#include <cstdint>

namespace nx {

// Body of the calculation worker thread: waits for request slot 0, runs one
// calculation cycle, clears the slot; forever. The argument is ignored.
void CALC_WORKER(int32_t ignored);

// Posts a calculation and waits for it: status 2 at once when one is already
// pending; otherwise run flag 1, then slot 0, then 1-second sleeps until the
// worker clears the slot. status is not written on that path.
void post_calculation(int32_t& status);

// Called on the worker thread at the start of every cycle, before its first
// step; tests use it to hold a cycle open. nullptr removes it.
using CycleObserver = void (*)();
void set_cycle_observer(CycleObserver observer);

// One calculation cycle, as the worker runs it after seeing slot 0 (tests call
// it directly). Does not clear slot 0.
void run_calculation_cycle();

// How the last finished cycle went, for NXCALC: STATUS_DONE when network 1
// took part and its solution was read without error, STATUS_NOT_DONE when no
// engine ran, it could not be started or its answer could not be read.
int32_t last_cycle_status();

}  // namespace nx
