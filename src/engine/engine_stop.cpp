// Stopping engines: on request, at the time limit and when the run is
// cancelled. Portable code.
#include <atomic>
#include <charconv>

#include "engine/engine_run.h"
#include "engine/engine_turns.h"
#include "engine/launcher.h"
#include "platform/platform.h"
#include "util/messages.h"

namespace nx {

using namespace engine_turns;

namespace {

// How often a stop at the time limit looks whether the engine has gone: the
// limit holds to within a second, which a whole poll of its own would use up.
constexpr int32_t STOP_AT_LIMIT_POLL_MS = 100;
constexpr int32_t FIRST_ENGINE_SLOT = 19;  // network i is served from launch slot 19 + i

// The time limit of the network whose turn it is in the run under way: when
// its engine must have answered, in steady milliseconds; 0 for no limit.
int64_t answer_deadline = 0;
// Why the network's engine was stopped in the last run, if it was.
enum class Stopped : uint8_t { no, at_time_limit, by_cancel };
Stopped stopped_late[NETWORK_COUNT] = {};
// Raised from another thread to end the run under way (cancel_engine_run).
std::atomic<bool> run_cancelled{false};

// "1", "2.5" or "0.25": the limit in seconds without trailing zeros, with a
// point whatever the host's locale.
TextView limit_in_seconds(char (&text)[32]) {
    int64_t milliseconds = config::time_limit_milliseconds();
    std::to_chars_result whole = std::to_chars(text, text + 24, milliseconds / 1000);
    if (whole.ec != std::errc()) return TextView();
    int32_t n = static_cast<int32_t>(whole.ptr - text);
    int64_t fraction = milliseconds % 1000;
    if (fraction != 0) text[n++] = '.';
    for (int64_t digit = 100; fraction != 0; digit /= 10) {
        text[n++] = static_cast<char>('0' + fraction / digit);
        fraction %= digit;
    }
    return TextView(text, n);
}

}  // namespace

namespace engine_turns {

// The network's turn begins: its engine has the configured time to answer.
void start_time_limit() {
    int64_t limit = config::time_limit_milliseconds();
    answer_deadline = limit > 0 ? platform::steady_milliseconds() + limit : 0;
}

// A pause of a wait, cut short where the time limit runs out first.
int32_t until_time_limit(int32_t milliseconds) {
    if (answer_deadline == 0) return milliseconds;
    int64_t left = answer_deadline - platform::steady_milliseconds();
    return left < milliseconds ? static_cast<int32_t>(left > 0 ? left : 0) : milliseconds;
}

bool stopped_in_this_run(int32_t network) { return stopped_late[network - 1] != Stopped::no; }

// An engine that has not answered within the time limit, or whose run is
// cancelled, is stopped as NXEND stops one, through the stop file first; its
// answer is then not read. True once the network's engine has been stopped so
// in this run.
bool stop_at_time_limit(int32_t network) {
    if (stopped_in_this_run(network)) return true;
    if (run_cancelled.load()) {
        stopped_late[network - 1] = Stopped::by_cancel;
        if (!model_files(network).folder.is_blank()) write_stop_file(network);
        stop_engines(STOP_AT_LIMIT_POLL_MS);
        return true;
    }
    if (answer_deadline == 0 || platform::steady_milliseconds() < answer_deadline) return false;
    stopped_late[network - 1] = Stopped::at_time_limit;
    char seconds[32];
    SHOW_MESSAGE(MessageId::ENGINE_TIME_LIMIT, {limit_in_seconds(seconds), model_path(network).trimmed()});
    if (!model_files(network).folder.is_blank()) write_stop_file(network);
    stop_engines(STOP_AT_LIMIT_POLL_MS);
    return true;
}

// Every engine ended; whether each has gone is looked at every confirm_poll_ms.
void stop_engines(int32_t confirm_poll_ms) {
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
        terminate_slot_process(FIRST_ENGINE_SLOT + i);
        while (slot_of(i).load() != 0) {
            write_finish_command_file(i);
            REFRESH_RUNNING();
            if (!slot_running(slot_of(i).load())) {
                slot_of(i).store(0);
                forget_finishing(i);
                break;
            }
            pause_for_engine(slot_of(i).load(), confirm_poll_ms);
        }
    }
}

void forget_stops() {
    for (Stopped& late : stopped_late) late = Stopped::no;
}

}  // namespace engine_turns

void ENGINE_RUN_STOP() { stop_engines(ENGINE_POLL_MS); }

bool stopped_at_time_limit(int32_t network) { return stopped_late[network - 1] == Stopped::at_time_limit; }

void cancel_engine_run() {
    run_cancelled.store(true);
    // Fast waits on the engine end at once.
    wake_launcher_waits();
}

void allow_engine_run() { run_cancelled.store(false); }

bool engine_run_cancelled() { return run_cancelled.load(); }

}  // namespace nx
