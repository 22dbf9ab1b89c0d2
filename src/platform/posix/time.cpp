// POSIX threads and time: the native sleep and clocks of the time table.
// Part of the POSIX rendering of the platform layer.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/platform.h"

namespace nx::platform {

// Starts detached threads and supplies the native time table, which time_operations() falls back
// on while no other table is installed. Thread ids and microseconds bypass that table, so
// installing another leaves them unchanged.
intptr_t start_thread(ThreadBody body, int32_t argument) {
    try {
        std::thread thread(body, argument);
        // Taken before detach, after which the thread object no longer refers to the thread.
        intptr_t handle = static_cast<intptr_t>(thread.native_handle());
        thread.detach();
        // Zero reports failure, so a zero handle becomes 1.
        return handle != 0 ? handle : 1;
    } catch (...) {
        return 0;
    }
}

static void posix_sleep(int32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

static LocalTime posix_local_time() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

static int64_t posix_utc_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

// Unaffected by changes to the wall clock; only differences between readings have meaning.
static int64_t posix_steady_milliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Filled by position, so the order must follow the members of TimeOperations.
static const TimeOperations NATIVE_TIME_OPERATIONS = {posix_sleep, posix_utc_seconds, posix_local_time,
                                                      posix_steady_milliseconds, wait_past_in_real_time};

const TimeOperations& native_time_operations() { return NATIVE_TIME_OPERATIONS; }

uint64_t current_thread_id() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

int64_t steady_microseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace nx::platform
