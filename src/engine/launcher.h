// The application launcher: launch slots served by launcher threads that start
// a program and watch it until it ends. Portable code.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "util/text.h"

namespace nx {

constexpr int32_t LAUNCH_SLOT_COUNT = 25;
constexpr int32_t ENGINE_LAUNCH_SLOT = 20;  // thread A; thread B serves 21

// Results of LAUNCH_APPLICATION besides a slot number.
constexpr int32_t LAUNCH_NO_SLOT = 0;
constexpr int32_t LAUNCH_NOT_FOUND = -1;

// Starts the program of the tool (only the first four characters of its
// 12-character key count; "OXRE" is the engine, the configured engine path)
// with the argument text. Returns the slot number once the slot's thread has
// taken the request (not when the program has ended), LAUNCH_NO_SLOT when the
// slot is in use or has no thread, LAUNCH_NOT_FOUND (and LAUNCH_FAILED set)
// when the program cannot be found. A program that then fails to start still
// runs its slot to an end.
int32_t LAUNCH_APPLICATION(TextView tool_key, TextView arguments);

// For every slot in use, takes over whether its request is still posted: a
// slot whose program has ended becomes free here and nowhere else.
void REFRESH_RUNNING();

// True when the slot (1..25) is in use; false for any other number.
bool slot_running(int32_t slot);
// True while the slot's thread has a request it has not finished.
bool slot_posted(int32_t slot);
// True once the slot's thread has taken its last request ("taken" request slot).
bool slot_taken(int32_t slot);
// True while the slot's program runs and can be terminated.
bool slot_has_process(int32_t slot);
// How the slot's last program ended, once the slot has stopped running
// (unknown while it runs, or when it never started).
platform::ProcessEnd slot_process_end(int32_t slot);

// Terminates the slot's process, if it has one, and clears the handle.
void terminate_slot_process(int32_t slot);

// LAUNCH_FAILED: set when the engine program cannot be found; cleared by the
// worker at the end of every cycle.
bool launch_failed();
void set_launch_failed();
void clear_launch_failed();

// LAUNCH_BUSY: held while one LAUNCH_APPLICATION call runs; taken by test-and-set.
bool launcher_busy();
void take_launcher();
void release_launcher();
// Returns once LAUNCH_BUSY is free: 10 ms polls, or woken by its release with
// fast waits.
void wait_until_launcher_free();

// The launcher's signal, raised whenever a request is finished, the launcher
// is released or a launch fails (not on the hand-over of a request, which
// wakes only the slot's thread, then only the thread that placed it). A wait for any of them
// takes the count first, then tests, then pauses: for the milliseconds by
// default, with fast waits only until the next raise (at most the milliseconds).
uint32_t launcher_signal_count();
void pause_for_launcher(uint32_t seen, int32_t milliseconds);
// Raises the launcher's signal, for a waiter whose reason to wait has gone.
void wake_launcher_waits();

// Starts launcher thread A (slot 20), then B (slot 21), and keeps their handles.
void start_launcher_threads();
// The handle of the thread serving the slot, 0 if none; a test may take it
// away and give it back.
intptr_t slot_thread(int32_t slot);
void set_slot_thread(int32_t slot, intptr_t thread);
// Every slot free: nothing taken, running, posted or held.
void clear_launch_slots();
// The launcher free again and the slots' texts blank.
void free_launcher();

// Body of launcher threads A and B; the argument is the slot served (20 or 21).
void LAUNCHER_THREAD(int32_t slot);

}  // namespace nx
