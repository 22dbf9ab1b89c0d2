// Signals between the library's threads, on the standard library's condition
// variables. Portable code.
#include <chrono>

#include "platform/platform.h"

namespace nx::platform {

void Signal::raise() {
    {
        // Moved under the lock: a waiter between its test and its wait holds it.
        std::lock_guard<std::mutex> hold(lock_);
        count_.fetch_add(1, std::memory_order_acq_rel);
    }
    moved_.notify_all();
}

void Signal::wait_past(uint32_t seen) const {
    std::unique_lock<std::mutex> hold(lock_);
    moved_.wait(hold, [&] { return count() != seen; });
}

bool Signal::wait_past(uint32_t seen, int32_t milliseconds) const {
    std::unique_lock<std::mutex> hold(lock_);
    return moved_.wait_for(hold, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                           [&] { return count() != seen; });
}

bool wait_past_in_real_time(const Signal& signal, uint32_t seen, int32_t milliseconds) {
    return signal.wait_past(seen, milliseconds);
}

}  // namespace nx::platform
