// The application launcher: launch slots served by launcher threads that start
// a program and watch it until it ends. Portable code.
#pragma once

#include <atomic>

#include "platform/platform.h"
#include "util/text.h"

namespace nx {

constexpr int32_t LAUNCH_SLOT_COUNT = 25;
constexpr int32_t ENGINE_LAUNCH_SLOT = 20;  // thread A; thread B serves 21

struct LaunchSlot {
    std::atomic<int32_t> running;  // flag: slot in use until REFRESH_RUNNING sees it ended
    std::atomic<int32_t> posted;   // flag: request handed to the slot's thread, not yet finished
    std::atomic<platform::ProcessHandle> process;  // the started process while it runs
    Record program;
    Record arguments;
    std::atomic<intptr_t> thread;  // the launcher thread serving the slot; 0 if none
};

// Slots 1..25; the "taken" flag of slot k is REQUEST_SLOTS[k].
extern LaunchSlot LAUNCH_SLOTS[LAUNCH_SLOT_COUNT];
inline LaunchSlot& launch_slot(int32_t number) { return LAUNCH_SLOTS[number - 1]; }

// Held while one LAUNCH_APPLICATION call runs.
extern std::atomic<int32_t> LAUNCH_BUSY;

// Body of launcher threads A and B; the argument is the slot served (20 or 21).
void LAUNCHER_THREAD(int32_t slot);

}  // namespace nx
