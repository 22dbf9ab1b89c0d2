// The process-wide settings. Portable code.
#include "config/configuration.h"

#include <atomic>
#include <cstring>

#include "platform/platform.h"

namespace nx::config {

namespace {

// Everything is zero, blank or false at load (texts blank through their constructors).
int32_t RUN_FLAGS[NETWORK_COUNT] = {};  // flags: true is -1
Record ENGINE_PATH;
int32_t MEMORY_RESIDENT = 0;
const bool FAST_WAITS_AT_LOAD = environment_asks_for_fast_waits();
// Read by the worker and the launcher threads at every wait.
std::atomic<bool> FAST_WAITS{FAST_WAITS_AT_LOAD};
// Read by the worker at each engine run.
std::atomic<int64_t> TIME_LIMIT_MS{0};

}  // namespace

bool run_flag(int32_t network) { return is_network(network) && is_set(RUN_FLAGS[network - 1]); }

void set_run_flag(int32_t network, bool value) {
    if (is_network(network)) RUN_FLAGS[network - 1] = as_flag(value);
}

const Record& engine_path() { return ENGINE_PATH; }
bool set_engine_path(TextView path) {
    if (path.trimmed_length() > RECORD_LENGTH) {
        ENGINE_PATH.clear();
        return false;
    }
    ENGINE_PATH.assign(path);
    return true;
}

int32_t memory_resident() { return MEMORY_RESIDENT; }
void set_memory_resident(int32_t count) { MEMORY_RESIDENT = count; }

bool environment_asks_for_fast_waits() {
    char value[8];
    return platform::environment_variable("NXLINK_FASTWAIT", value, sizeof value) && std::strcmp(value, "1") == 0;
}

bool fast_waits() { return FAST_WAITS.load(std::memory_order_relaxed); }
void set_fast_waits(bool on) { FAST_WAITS.store(on, std::memory_order_relaxed); }
bool fast_waits_at_load() { return FAST_WAITS_AT_LOAD; }

int64_t time_limit_milliseconds() { return TIME_LIMIT_MS.load(std::memory_order_relaxed); }
void set_time_limit_milliseconds(int64_t milliseconds) {
    TIME_LIMIT_MS.store(milliseconds > 0 ? milliseconds : 0, std::memory_order_relaxed);
}

void reset() {
    reset_model_paths();
    for (int32_t& flag : RUN_FLAGS) flag = FLAG_FALSE;
    ENGINE_PATH.clear();
    MEMORY_RESIDENT = 0;
    FAST_WAITS.store(FAST_WAITS_AT_LOAD);
    TIME_LIMIT_MS.store(0);
}

}  // namespace nx::config
