// The sleep and clock operations in force: the platform's own, or a table a
// test installed. Portable code.
#include <atomic>

#include "platform/platform.h"

namespace nx::platform {

// The worker and launcher threads sleep through this table all the time.
static std::atomic<const TimeOperations*> operations_in_force{nullptr};

const TimeOperations& time_operations() {
    const TimeOperations* operations = operations_in_force.load(std::memory_order_acquire);
    return operations != nullptr ? *operations : native_time_operations();
}

void set_time_operations(const TimeOperations& operations) {
    operations_in_force.store(&operations, std::memory_order_release);
}

void reset_time_operations() { operations_in_force.store(nullptr, std::memory_order_release); }

void sleep_milliseconds(int32_t milliseconds) { time_operations().sleep(milliseconds); }

LocalTime local_time() { return time_operations().local_time(); }

int64_t utc_seconds() { return time_operations().utc_seconds(); }

int64_t steady_milliseconds() { return time_operations().steady_milliseconds(); }

bool sleep_unless_signalled(const Signal& signal, uint32_t seen, int32_t milliseconds) {
    return time_operations().sleep_unless_signalled(signal, seen, milliseconds);
}

}  // namespace nx::platform
