// Virtual time for the tests of the library's timed waits. Portable code.
#pragma once

#include <cstdint>

namespace nx::test {

// While one lives, the platform's sleeps advance a virtual clock by the time
// asked and return after a real millisecond (so that polling threads do not
// spin); a sleep that a signal ends early moves it by nothing. The UTC and
// local clocks read a fixed start plus the virtual time elapsed, the steady
// clock the virtual milliseconds. The native clock is back once it ends. One
// at a time.
class VirtualClock {
public:
    // Whose sleeps move the clock: every thread's (they add up on one shared
    // count), or only the creating thread's, where the library's idle worker
    // and launcher threads would otherwise move it under the test; theirs then
    // take real time.
    enum class Sleepers { every_thread, this_thread };

    // 2024-06-15 12:00:00 UTC; local time is read as UTC.
    static constexpr int64_t START_UTC_SECONDS = 1718452800;

    explicit VirtualClock(Sleepers sleepers = Sleepers::every_thread);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    int64_t elapsed_milliseconds() const;
    // The plain sleeps (fixed polls, not waits a signal may end) that moved
    // the clock since it was made.
    int64_t plain_sleeps() const;
    // Moves the clock on without sleeping.
    void advance(int64_t milliseconds);
};

}  // namespace nx::test
