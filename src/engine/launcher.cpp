// The application launcher. Portable code: processes are started through the
// platform layer.
#include "engine/launcher.h"

#include <atomic>
#include <mutex>

#include "config/configuration.h"
#include "platform/platform.h"
#include "util/messages.h"
#include "util/text_utils.h"

namespace nx {

namespace {

struct LaunchSlot {
    std::atomic<int32_t> running;                  // flag: slot in use until REFRESH_RUNNING sees it ended
    std::atomic<int32_t> posted;                   // flag: request handed to the slot's thread, not yet finished
    std::atomic<int32_t> taken;                    // flag: the slot's thread has taken the request
    std::atomic<platform::ProcessHandle> process;  // the started process while it runs
    Record program;
    Record arguments;
    std::atomic<intptr_t> thread;  // the launcher thread serving the slot; 0 if none
    // Held while the process field is used, so that a stop on another thread
    // never terminates a handle the slot's thread has already given back.
    std::mutex process_guard;
    // How the slot's last program ended; under process_guard.
    platform::ProcessEnd end{platform::ProcessEnd::How::unknown, 0};
    // A hand-over wakes only the thread it is for: posted wakes the slot's
    // thread, taken the thread that placed the request.
    platform::LastingSignal posted_changed;
    platform::LastingSignal taken_changed;
};

LaunchSlot LAUNCH_SLOTS[LAUNCH_SLOT_COUNT];
std::atomic<int32_t> LAUNCH_BUSY{FLAG_FALSE};
std::atomic<int32_t> LAUNCH_FAILED{FLAG_FALSE};
// Raised whenever a request is finished, the launcher is released or a launch
// fails (the hand-over of a request has the slot's own signals).
platform::LastingSignal launcher_changed;

LaunchSlot& launch_slot(int32_t number) { return LAUNCH_SLOTS[number - 1]; }
bool is_slot(int32_t number) { return number >= 1 && number <= LAUNCH_SLOT_COUNT; }

constexpr int32_t BUSY_POLL_MS = 10;
constexpr int32_t REQUEST_POLL_MS = 100;
constexpr int32_t PROCESS_POLL_MS = 500;
// Only where the end of a process cannot be waited for.
constexpr int32_t FAST_PROCESS_POLL_MS = 5;
constexpr int32_t TOOL_KEY_LENGTH = 12;
constexpr TextView ENGINE_TOOL_PREFIX = "OXRE";
// Program and argument text each reach the operating system with at most this many characters.
constexpr int32_t COMMAND_PART_CAPACITY = 1024 + 1;

// The request being placed; only one LAUNCH_APPLICATION runs at a time.
FixedText<TOOL_KEY_LENGTH> request_key;
Record request_arguments;
Record request_program;

// The program of the tool named by the key; false when the tool is unknown or
// its program cannot be found.
bool find_program(TextView key, Record& program) {
    if (!key.starts_with(ENGINE_TOOL_PREFIX)) return false;
    SHORT_PATH(config::engine_path(), program);
    return !program.is_blank();
}

void report_not_found(TextView key) {
    SHOW_MESSAGE(MessageId::APPLICATION_NOT_FOUND, {key.trimmed()});
    set_launch_failed();
}

// The slot can take a request; otherwise says why not.
bool slot_accepts_request(LaunchSlot& slot) {
    if (is_set(slot.running.load())) {
        SHOW_MESSAGE(MessageId::LAUNCH_SLOTS_FULL);
        return false;
    }
    if (slot.thread.load() == 0) {
        SHOW_MESSAGE(MessageId::LAUNCHER_STARTING);
        SHOW_MESSAGE(MessageId::BLANK_NOTICE_LINE);
        return false;
    }
    return true;
}

// Hands the request to the slot's thread and waits until the thread has taken it.
void place_request(int32_t number, TextView program, TextView arguments) {
    LaunchSlot& slot = launch_slot(number);
    slot.program = program;
    slot.arguments = arguments;
    SHOW_MESSAGE(MessageId::LAUNCHING, {program.trimmed(), arguments.trimmed()});
    slot.taken.store(FLAG_FALSE);
    // Posted before running: a refresh on another thread in between would
    // otherwise see the slot in use with nothing posted and free it.
    slot.posted.store(FLAG_TRUE, std::memory_order_release);
    slot.running.store(FLAG_TRUE);
    slot.posted_changed->raise();
    // The thread takes a request within one of its 100 ms polls, or at once
    // with fast waits; either way it signals, so nothing spins meanwhile.
    for (;;) {
        uint32_t seen = slot.taken_changed->count();
        if (is_set(slot.taken.load(std::memory_order_acquire))) return;
        slot.taken_changed->wait_past(seen);
    }
}

// Returns once the process has ended: woken by its end with fast waits,
// otherwise (or where the end cannot be waited for) by polls.
void watch_until_ended(LaunchSlot& slot, platform::ProcessHandle process) {
    if (config::fast_waits()) platform::wait_for_process_end(process);
    for (;;) {
        bool ended;
        {
            std::lock_guard<std::mutex> hold(slot.process_guard);
            ended = platform::process_ended(process);
            if (ended) slot.process.store(0);
        }
        if (ended) return;
        platform::sleep_milliseconds(config::fast_waits() ? FAST_PROCESS_POLL_MS : PROCESS_POLL_MS);
    }
}

// Returns once the slot has a request: woken by its posting with fast waits,
// otherwise by 100 ms polls.
void wait_for_request(LaunchSlot& slot) {
    for (;;) {
        uint32_t seen = slot.posted_changed->count();
        if (is_set(slot.posted.load(std::memory_order_acquire))) return;
        if (config::fast_waits())
            slot.posted_changed->wait_past(seen);
        else
            platform::sleep_milliseconds(REQUEST_POLL_MS);
    }
}

// Starts the slot's program and watches it until it has ended.
void run_request(LaunchSlot& slot) {
    char program[COMMAND_PART_CAPACITY];
    char arguments[COMMAND_PART_CAPACITY];
    to_c_string(slot.program, program, sizeof program);
    to_c_string(slot.arguments, arguments, sizeof arguments);
    {
        std::lock_guard<std::mutex> hold(slot.process_guard);
        slot.end = {platform::ProcessEnd::How::unknown, 0};
    }
    platform::ProcessHandle process = platform::start_process(program, arguments);
    if (process == 0) {
        SHOW_MESSAGE(MessageId::LAUNCH_FAILED);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(slot.process_guard);
        slot.process.store(process);
    }
    watch_until_ended(slot, process);
    {
        std::lock_guard<std::mutex> hold(slot.process_guard);
        slot.end = platform::process_end(process);
    }
    platform::release_process(process);
}

}  // namespace

int32_t LAUNCH_APPLICATION(TextView tool_key, TextView arguments) {
    take_launcher();
    request_key = tool_key;
    request_arguments = arguments;
    int32_t result = LAUNCH_NO_SLOT;
    REFRESH_RUNNING();
    if (!find_program(request_key, request_program)) {
        report_not_found(request_key);
        result = LAUNCH_NOT_FOUND;
    } else if (slot_accepts_request(launch_slot(ENGINE_LAUNCH_SLOT))) {
        place_request(ENGINE_LAUNCH_SLOT, request_program, request_arguments);
        result = ENGINE_LAUNCH_SLOT;
    }
    release_launcher();
    return result;
}

void REFRESH_RUNNING() {
    for (LaunchSlot& slot : LAUNCH_SLOTS)
        if (is_set(slot.running.load())) slot.running.store(slot.posted.load(std::memory_order_acquire));
}

bool slot_running(int32_t slot) { return is_slot(slot) && is_set(launch_slot(slot).running.load()); }
bool slot_posted(int32_t slot) { return is_slot(slot) && is_set(launch_slot(slot).posted.load()); }
bool slot_taken(int32_t slot) { return is_slot(slot) && is_set(launch_slot(slot).taken.load()); }
platform::ProcessEnd slot_process_end(int32_t slot) {
    if (!is_slot(slot)) return {platform::ProcessEnd::How::unknown, 0};
    LaunchSlot& entry = launch_slot(slot);
    std::lock_guard<std::mutex> hold(entry.process_guard);
    return entry.end;
}

bool slot_has_process(int32_t slot) { return is_slot(slot) && launch_slot(slot).process.load() != 0; }

bool launch_failed() { return is_set(LAUNCH_FAILED.load()); }
void set_launch_failed() {
    LAUNCH_FAILED.store(FLAG_TRUE);
    launcher_changed->raise();
}
void clear_launch_failed() { LAUNCH_FAILED.store(FLAG_FALSE); }

bool launcher_busy() { return is_set(LAUNCH_BUSY.load()); }

void take_launcher() {
    // Test and set in one step: whoever turns the flag from false to true holds it.
    for (;;) {
        uint32_t seen = launcher_changed->count();
        if (!is_set(LAUNCH_BUSY.exchange(FLAG_TRUE))) return;
        pause_for_launcher(seen, BUSY_POLL_MS);
    }
}

void release_launcher() {
    LAUNCH_BUSY.store(FLAG_FALSE);
    launcher_changed->raise();
}

void wait_until_launcher_free() {
    for (;;) {
        uint32_t seen = launcher_changed->count();
        if (!launcher_busy()) return;
        pause_for_launcher(seen, BUSY_POLL_MS);
    }
}

uint32_t launcher_signal_count() { return launcher_changed->count(); }

void wake_launcher_waits() { launcher_changed->raise(); }

void pause_for_launcher(uint32_t seen, int32_t milliseconds) {
    if (config::fast_waits())
        platform::sleep_unless_signalled(*launcher_changed, seen, milliseconds);
    else
        platform::sleep_milliseconds(milliseconds);
}

void start_launcher_threads() {
    set_slot_thread(ENGINE_LAUNCH_SLOT, platform::start_thread(LAUNCHER_THREAD, ENGINE_LAUNCH_SLOT));
    set_slot_thread(ENGINE_LAUNCH_SLOT + 1, platform::start_thread(LAUNCHER_THREAD, ENGINE_LAUNCH_SLOT + 1));
}

intptr_t slot_thread(int32_t slot) { return is_slot(slot) ? launch_slot(slot).thread.load() : 0; }

void set_slot_thread(int32_t slot, intptr_t thread) {
    if (is_slot(slot)) launch_slot(slot).thread.store(thread);
}

void clear_launch_slots() {
    for (LaunchSlot& slot : LAUNCH_SLOTS) {
        slot.taken.store(FLAG_FALSE);
        slot.running.store(FLAG_FALSE);
        slot.posted.store(FLAG_FALSE);
        slot.process.store(0);
        slot.posted_changed->raise();
        slot.taken_changed->raise();
    }
    launcher_changed->raise();
}

void free_launcher() {
    LAUNCH_BUSY.store(FLAG_FALSE);
    for (LaunchSlot& slot : LAUNCH_SLOTS) {
        slot.program.clear();
        slot.arguments.clear();
    }
}

void terminate_slot_process(int32_t number) {
    LaunchSlot& slot = launch_slot(number);
    std::lock_guard<std::mutex> hold(slot.process_guard);
    platform::ProcessHandle process = slot.process.exchange(0);
    if (process != 0) platform::terminate_process(process);
}

void LAUNCHER_THREAD(int32_t number) {
    LaunchSlot& slot = launch_slot(number);
    for (;;) {
        wait_for_request(slot);
        slot.taken.store(FLAG_TRUE, std::memory_order_release);
        slot.taken_changed->raise();
        run_request(slot);
        slot.posted.store(FLAG_FALSE, std::memory_order_release);
        launcher_changed->raise();
    }
}

}  // namespace nx
