// A time table whose sleeps only move a counter. Portable code.
#include "support/virtual_clock.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"

namespace nx::test {

namespace {

// Static, not per clock: a thread may still be inside a sleep of the table
// just after the clock that installed it has ended.
std::atomic<int64_t> elapsed{0};
std::atomic<int64_t> plain_sleep_count{0};
std::atomic<bool> only_the_driver{false};
std::atomic<std::thread::id> driver{};
std::atomic<bool> clock_alive{false};

void virtual_sleep(int32_t milliseconds) {
    if (only_the_driver.load() && std::this_thread::get_id() != driver.load()) {
        platform::native_time_operations().sleep(milliseconds);
        return;
    }
    plain_sleep_count.fetch_add(1);
    if (milliseconds > 0) elapsed.fetch_add(milliseconds);
    platform::native_time_operations().sleep(1);
}

int64_t virtual_utc_seconds() { return VirtualClock::START_UTC_SECONDS + elapsed.load() / 1000; }

int64_t virtual_steady_milliseconds() { return elapsed.load(); }

// A signal already raised ends the sleep at once; one raised within the real
// millisecond ends it with no virtual time gone; otherwise the time asked goes by.
bool virtual_sleep_unless_signalled(const platform::Signal& signal, uint32_t seen, int32_t milliseconds) {
    if (only_the_driver.load() && std::this_thread::get_id() != driver.load())
        return platform::native_time_operations().sleep_unless_signalled(signal, seen, milliseconds);
    if (signal.wait_past(seen, 1)) return true;
    if (milliseconds > 0) elapsed.fetch_add(milliseconds);
    return false;
}

// The calendar date of a day counted from 1970-01-01 (proleptic Gregorian).
void civil_date(int64_t days, int32_t& year, int32_t& month, int32_t& day) {
    days += 719468;  // from 0000-03-01
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t month_from_march = (5 * day_of_year + 2) / 153;
    day = static_cast<int32_t>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    month = static_cast<int32_t>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    year = static_cast<int32_t>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

platform::LocalTime virtual_local_time() {
    int64_t seconds = virtual_utc_seconds();
    int64_t of_day = seconds % 86400;
    platform::LocalTime time{};
    civil_date(seconds / 86400, time.year, time.month, time.day);
    time.hour = static_cast<int32_t>(of_day / 3600);
    time.minute = static_cast<int32_t>(of_day / 60 % 60);
    time.second = static_cast<int32_t>(of_day % 60);
    return time;
}

const platform::TimeOperations VIRTUAL_TIME_OPERATIONS = {virtual_sleep, virtual_utc_seconds, virtual_local_time,
                                                          virtual_steady_milliseconds, virtual_sleep_unless_signalled};

}  // namespace

VirtualClock::VirtualClock(Sleepers sleepers) {
    if (clock_alive.exchange(true)) std::abort();  // one virtual clock at a time
    elapsed.store(0);
    plain_sleep_count.store(0);
    driver.store(std::this_thread::get_id());
    only_the_driver.store(sleepers == Sleepers::this_thread);
    platform::set_time_operations(VIRTUAL_TIME_OPERATIONS);
}

VirtualClock::~VirtualClock() {
    platform::reset_time_operations();
    clock_alive.store(false);
}

int64_t VirtualClock::elapsed_milliseconds() const { return elapsed.load(); }

int64_t VirtualClock::plain_sleeps() const { return plain_sleep_count.load(); }

void VirtualClock::advance(int64_t milliseconds) { elapsed.fetch_add(milliseconds); }

}  // namespace nx::test
