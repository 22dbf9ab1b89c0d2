// The replaceable sleep and clocks, and the tests' virtual clock on them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/virtual_clock.h"

namespace nx {
namespace {

using test::VirtualClock;

// A time table whose clocks give fixed values and whose sleeps return at once and are only
// counted, so a call that reaches it can be told from one that reaches the native table. The
// counts are static and belong to the whole process: any further sleep through this table adds to
// the totals that the first test compares exactly.
struct CountingTime {
    static inline int sleeps = 0;
    static inline int32_t slept = 0;
    static void sleep(int32_t milliseconds) {
        ++sleeps;
        slept += milliseconds;
    }
    static int64_t utc_seconds() { return 42; }
    static platform::LocalTime local_time() { return {1999, 12, 31, 23, 59, 58}; }
    static int64_t steady_milliseconds() { return 7; }
    // Goes through sleep, so a wait that a signal could end is counted like any other; false says
    // that no signal ended it.
    static bool sleep_unless_signalled(const platform::Signal&, uint32_t, int32_t milliseconds) {
        sleep(milliseconds);
        return false;
    }
    static const platform::TimeOperations TABLE;
};
// The functions are matched to the members by position, so their order here must follow the order
// in TimeOperations.
const platform::TimeOperations CountingTime::TABLE = {sleep, utc_seconds, local_time, steady_milliseconds,
                                                      sleep_unless_signalled};

TEST(TimeTable, InstalledOperationsServeTheCallsUntilReset) {
    // Comparing the function pointers shows that the native table is in place at the start, with
    // no other table still installed.
    EXPECT_EQ(platform::time_operations().sleep, platform::native_time_operations().sleep);
    platform::set_time_operations(CountingTime::TABLE);
    platform::sleep_milliseconds(1000);
    platform::sleep_milliseconds(250);
    EXPECT_EQ(platform::utc_seconds(), 42);
    platform::LocalTime local = platform::local_time();
    // The native table is back before the results are checked; local was filled while the counting
    // table still served the calls.
    platform::reset_time_operations();
    EXPECT_EQ(CountingTime::sleeps, 2);
    EXPECT_EQ(CountingTime::slept, 1250);
    EXPECT_EQ(local.year, 1999);
    EXPECT_EQ(local.second, 58);
    EXPECT_EQ(platform::time_operations().utc_seconds, platform::native_time_operations().utc_seconds);
}

TEST(TimeTable, NativeSleepTakesRealTimeAndTheClocksAgree) {
    // Measured with the standard library's clock, which does not go through the table under test.
    auto before = std::chrono::steady_clock::now();
    platform::sleep_milliseconds(50);
    // Windows may wake up to a timer tick early.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
    int64_t system =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The two clocks are read one after the other, so a second may turn between the readings.
    EXPECT_NEAR(static_cast<double>(platform::utc_seconds()), static_cast<double>(system), 1.0);
    EXPECT_GE(platform::local_time().year, 2024);
}

TEST(VirtualClock, SleepsMoveTheClocksAndTheNativeClockComesBack) {
    {
        // The clock lives only in this block, because its end is what must put the native table
        // back; the checks after the block depend on that.
        VirtualClock clock;
        EXPECT_EQ(platform::utc_seconds(), VirtualClock::START_UTC_SECONDS);
        platform::sleep_milliseconds(59999);
        EXPECT_EQ(clock.elapsed_milliseconds(), 59999);
        // 59999 ms are 59 whole seconds; rounding to the nearest would give 60.
        EXPECT_EQ(platform::utc_seconds(), VirtualClock::START_UTC_SECONDS + 59);
        platform::LocalTime local = platform::local_time();
        // Hour, minute and second packed into one number: 12:00:59 gives 12 * 10000 + 0 * 100 + 59
        // = 120059.
        EXPECT_EQ(local.hour * 10000 + local.minute * 100 + local.second, 120059);
        clock.advance(12 * 3600 * 1000);  // past midnight
        local = platform::local_time();
        // Twelve hours after 12:00:59 it is 00:00:59 on the next day, so the date moves on and the
        // packed time is just 59.
        EXPECT_EQ(local.year * 10000 + local.month * 100 + local.day, 20240616);
        EXPECT_EQ(local.hour * 10000 + local.minute * 100 + local.second, 59);
    }
    EXPECT_EQ(platform::time_operations().sleep, platform::native_time_operations().sleep);
    // The virtual clock had moved by about 43259 seconds, less than the 86400 of a day, so a clock
    // that was still virtual would fail here.
    EXPECT_GT(platform::utc_seconds(), VirtualClock::START_UTC_SECONDS + 86400);
}

TEST(VirtualClock, SleepsOfEveryThreadAddUp) {
    VirtualClock clock;
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 4; ++i)
        sleepers.emplace_back([] {
            for (int k = 0; k < 10; ++k) platform::sleep_milliseconds(250);
        });
    for (std::thread& sleeper : sleepers) sleeper.join();
    // All the sleepers are joined first, so the sum is final: 10000 ms. An advance lost between
    // two threads would leave it smaller.
    EXPECT_EQ(clock.elapsed_milliseconds(), 4 * 10 * 250);
}

TEST(VirtualClock, DrivenByOneThreadLeavesTheOthersInRealTime) {
    VirtualClock clock(VirtualClock::Sleepers::this_thread);
    auto before = std::chrono::steady_clock::now();
    std::thread other([] { platform::sleep_milliseconds(30); });
    other.join();
    // The other thread's sleep must take real time and leave the virtual clock at zero; the sleep
    // below, on the thread that made the clock, must move it.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
    EXPECT_EQ(clock.elapsed_milliseconds(), 0);
    platform::sleep_milliseconds(1000);
    EXPECT_EQ(clock.elapsed_milliseconds(), 1000);
}

// A sleep that a signal can end: at once when the signal has moved already,
// with no virtual time gone; the whole time asked when it does not move.
TEST(VirtualClock, SignalledSleepMovesTheClockOnlyWhenNotSignalled) {
    VirtualClock clock;
    platform::Signal signal;
    uint32_t seen = signal.count();
    // The count has not moved since it was taken, so the whole 1000 ms pass on the virtual clock.
    EXPECT_FALSE(platform::sleep_unless_signalled(signal, seen, 1000));
    EXPECT_EQ(clock.elapsed_milliseconds(), 1000);
    EXPECT_EQ(platform::steady_milliseconds(), 1000);
    signal.raise();
    // The old count is kept on purpose: the raise has moved the signal past it, so the sleep ends
    // at once and the clock stays at 1000.
    EXPECT_TRUE(platform::sleep_unless_signalled(signal, seen, 1000));
    EXPECT_EQ(clock.elapsed_milliseconds(), 1000);
}

TEST(Signal, WakesItsWaitersAndNeverMissesARaiseBeforeTheWait) {
    platform::Signal signal;
    // Raised between the count and the wait: the wait ends at once.
    uint32_t seen = signal.count();
    signal.raise();
    // This wait has no time limit, so a missed raise would show as a test that hangs, not as a
    // failed check.
    signal.wait_past(seen);
    // A wait does not use up the raise: against the same old count even a wait of zero length
    // succeeds.
    EXPECT_TRUE(signal.wait_past(seen, 0));
    // Not raised: the timed wait runs out.
    seen = signal.count();
    EXPECT_FALSE(signal.wait_past(seen, 20));
    // Raised on another thread: every waiter wakes.
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            signal.wait_past(seen);
            ++woken;
        });
    // Gives the waiters time to block, so that the zero below means something. A thread that
    // starts later still gets through, since the raise moves the count past the one it waits on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken.load(), 0);
    signal.raise();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(woken.load(), 3);
}

TEST(TimeTable, NativeSteadyClockCountsRealMilliseconds) {
    int64_t before = platform::steady_milliseconds();
    platform::sleep_milliseconds(50);
    int64_t gone = platform::steady_milliseconds() - before;
    EXPECT_GE(gone, 30);  // Windows may wake up to a timer tick early
    // A generous limit for a slow machine that still catches a wrong unit: 50 ms counted in
    // microseconds would be 50000.
    EXPECT_LT(gone, 5000);
}

}  // namespace
}  // namespace nx
