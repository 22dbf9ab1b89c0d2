// The replaceable sleep and clocks, and the tests' virtual clock on them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/virtual_clock.h"

namespace nx {
namespace {

using test::VirtualClock;

struct CountingTime {
    static inline int sleeps = 0;
    static inline int32_t slept = 0;
    static void sleep(int32_t milliseconds) {
        ++sleeps;
        slept += milliseconds;
    }
    static int64_t utc_seconds() { return 42; }
    static platform::LocalTime local_time() { return {1999, 12, 31, 23, 59, 58}; }
    static const platform::TimeOperations TABLE;
};
const platform::TimeOperations CountingTime::TABLE = {sleep, utc_seconds, local_time};

TEST(TimeTable, InstalledOperationsServeTheCallsUntilReset) {
    EXPECT_EQ(platform::time_operations().sleep, platform::native_time_operations().sleep);
    platform::set_time_operations(CountingTime::TABLE);
    platform::sleep_milliseconds(1000);
    platform::sleep_milliseconds(250);
    EXPECT_EQ(platform::utc_seconds(), 42);
    platform::LocalTime local = platform::local_time();
    platform::reset_time_operations();
    EXPECT_EQ(CountingTime::sleeps, 2);
    EXPECT_EQ(CountingTime::slept, 1250);
    EXPECT_EQ(local.year, 1999);
    EXPECT_EQ(local.second, 58);
    EXPECT_EQ(platform::time_operations().utc_seconds, platform::native_time_operations().utc_seconds);
}

TEST(TimeTable, NativeSleepTakesRealTimeAndTheClocksAgree) {
    auto before = std::chrono::steady_clock::now();
    platform::sleep_milliseconds(50);
    // Windows may wake up to a timer tick early.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
    int64_t system = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    EXPECT_NEAR(static_cast<double>(platform::utc_seconds()), static_cast<double>(system), 1.0);
    EXPECT_GE(platform::local_time().year, 2024);
}

TEST(VirtualClock, SleepsMoveTheClocksAndTheNativeClockComesBack) {
    {
        VirtualClock clock;
        EXPECT_EQ(platform::utc_seconds(), VirtualClock::START_UTC_SECONDS);
        platform::sleep_milliseconds(59999);
        EXPECT_EQ(clock.elapsed_milliseconds(), 59999);
        EXPECT_EQ(platform::utc_seconds(), VirtualClock::START_UTC_SECONDS + 59);
        platform::LocalTime local = platform::local_time();
        EXPECT_EQ(local.hour * 10000 + local.minute * 100 + local.second, 120059);
        clock.advance(12 * 3600 * 1000);  // past midnight
        local = platform::local_time();
        EXPECT_EQ(local.year * 10000 + local.month * 100 + local.day, 20240616);
        EXPECT_EQ(local.hour * 10000 + local.minute * 100 + local.second, 59);
    }
    EXPECT_EQ(platform::time_operations().sleep, platform::native_time_operations().sleep);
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
    EXPECT_EQ(clock.elapsed_milliseconds(), 4 * 10 * 250);
}

TEST(VirtualClock, DrivenByOneThreadLeavesTheOthersInRealTime) {
    VirtualClock clock(VirtualClock::Sleepers::this_thread);
    auto before = std::chrono::steady_clock::now();
    std::thread other([] { platform::sleep_milliseconds(30); });
    other.join();
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
    EXPECT_EQ(clock.elapsed_milliseconds(), 0);
    platform::sleep_milliseconds(1000);
    EXPECT_EQ(clock.elapsed_milliseconds(), 1000);
}

}  // namespace
}  // namespace nx
