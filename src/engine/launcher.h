// The application launcher: launch slots served by launcher threads that start
// a program and watch it until it ends. Portable code.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/platform.h"
#include "util/text.h"

namespace nx {

constexpr int32_t LAUNCH_SLOT_COUNT = 25;
constexpr int32_t ENGINE_LAUNCH_SLOT = 20;  // thread A; thread B serves 21

// Results of LAUNCH_APPLICATION besides a slot number.
constexpr int32_t LAUNCH_NO_SLOT = 0;
constexpr int32_t LAUNCH_NOT_FOUND = -1;

struct LaunchSlot {
    std::atomic<int32_t> running;  // flag: slot in use until REFRESH_RUNNING sees it ended
    std::atomic<int32_t> posted;   // flag: request handed to the slot's thread, not yet finished
    std::atomic<platform::ProcessHandle> process;  // the started process while it runs
    Record program;
    Record arguments;
    std::atomic<intptr_t> thread;  // the launcher thread serving the slot; 0 if none
    // Held while the process field is used, so that a stop on another thread
    // never terminates a handle the slot's thread has already given back.
    std::mutex process_guard;
};

// Slots 1..25; the "taken" flag of slot k is REQUEST_SLOTS[k].
extern LaunchSlot LAUNCH_SLOTS[LAUNCH_SLOT_COUNT];
inline LaunchSlot& launch_slot(int32_t number) { return LAUNCH_SLOTS[number - 1]; }

// Held while one LAUNCH_APPLICATION call runs; taken by test-and-set.
extern std::atomic<int32_t> LAUNCH_BUSY;
inline bool launcher_busy() { return is_set(LAUNCH_BUSY.load()); }

// Starts the program of the tool (only the first four characters of its
// 12-character key count; "OXRE" is the engine, ENGINE_PATH) with the argument
// text. Returns the slot number once the slot's thread has taken the request
// (not when the program has ended), LAUNCH_NO_SLOT when the slot is in use or
// has no thread, LAUNCH_NOT_FOUND (and LAUNCH_FAILED set) when the program
// cannot be found. A program that then fails to start still runs its slot to
// an end.
int32_t LAUNCH_APPLICATION(TextView tool_key, TextView arguments);

// For every slot in use, takes over whether its request is still posted: a
// slot whose program has ended becomes free here and nowhere else.
void REFRESH_RUNNING();

// True when the slot (1..25) is in use; false for any other number.
bool slot_running(int32_t slot);

// Terminates the slot's process, if it has one, and clears the handle.
void terminate_slot_process(int32_t slot);

// Body of launcher threads A and B; the argument is the slot served (20 or 21).
void LAUNCHER_THREAD(int32_t slot);

}  // namespace nx
