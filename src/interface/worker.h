// The calculation worker and the request slot it serves; the cycle it runs is
// cycle/calculation_cycle.h. Portable code.
#pragma once

#include <cstdint>

#include "util/text.h"

namespace nx {

// Body of the calculation worker thread: waits for request slot 0 (100 ms
// polls, or woken by the request with fast waits), runs one calculation cycle,
// clears the slot; forever. The argument is ignored.
void CALC_WORKER(int32_t ignored);

// Request slot 0 is owned by one caller at a time: taken by a host call for its
// own work, handed to the worker as a request, given back by the worker as
// finished and freed by the caller once it has the outcome. Calls from several
// host threads therefore never meet each other or the cycle.

// True while slot 0 is not free: a calculation is posted, running or not yet
// collected, or a host call holds it. The worker's giving back of the slot
// publishes everything the cycle wrote.
bool calculation_pending();

// Takes slot 0 when it is free; false, changing nothing, when it is not.
bool take_calculation_slot();
// What a call that needs slot 0 for its own work does about a calculation it
// meets: waits until it has ended, or cancels it first.
enum class RunningCalculation { waited_for, cancelled };
// Takes slot 0 for the caller, waiting (1-second sleeps, or woken by its
// change with fast waits) until no other call holds it. With cancelled, a
// calculation met meanwhile is cancelled (engine_run cancel), with a message
// naming the caller, and its NXCALC returns 1.
void hold_calculation_slot(RunningCalculation running, TextView caller);
// Frees slot 0 held by the caller.
void release_calculation_slot();
// With slot 0 held by the caller: run flag 1, then the request; waits until the
// worker has given the slot back, frees it and returns the calculation's status.
int32_t run_held_calculation();

// Slot 0 held for the lifetime of the guard and freed at its end, unless the
// work handed it to the worker meanwhile (run_calculation).
class CalculationSlotHold {
public:
    CalculationSlotHold(RunningCalculation running, TextView caller) { hold_calculation_slot(running, caller); }
    ~CalculationSlotHold() {
        if (held_) release_calculation_slot();
    }
    CalculationSlotHold(const CalculationSlotHold&) = delete;
    CalculationSlotHold& operator=(const CalculationSlotHold&) = delete;
    int32_t run_calculation() {
        held_ = false;
        return run_held_calculation();
    }

private:
    bool held_ = true;
};

// Called on the worker thread at the start of every cycle, before its first
// step; tests use it to hold a cycle open. nullptr removes it.
using CycleObserver = void (*)();
void set_cycle_observer(CycleObserver observer);

}  // namespace nx
