// Messages, the message log and time stamps. Portable code: the clock, the
// environment and the log file come from the platform layer.
#include "util/messages.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace nx {

static void silent_sink(TextView, int32_t, int32_t, int32_t) {}

static std::atomic<MessageSink> message_sink{silent_sink};

void set_message_sink(MessageSink sink) { message_sink.store(sink != nullptr ? sink : silent_sink); }

// Messages come from the host's thread, the worker and the launchers: one line
// at a time reaches the log.
static std::mutex log_guard;

// Appends "yyyy-mm-dd hh:mm:ss [c1 c2 c3] text" to the log NXLINK_LOG names;
// nothing when it is unset or empty. Read at every message, so that a host may
// set it at any time; fixed buffers, nothing allocated.
static void append_to_log(TextView text, int32_t code1, int32_t code2, int32_t code3) {
    char target[1024];
    if (!platform::environment_variable(LOG_VARIABLE, target, sizeof target) || target[0] == '\0') return;
    platform::LocalTime now = platform::local_time();
    char line[RECORD_LENGTH + 96];
    int32_t length = text.trimmed_length();
    int n = std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d [%d %d %d] %.*s%s", int(now.year),
                          int(now.month), int(now.day), int(now.hour), int(now.minute), int(now.second), int(code1),
                          int(code2), int(code3), int(length), length > 0 ? text.data() : "", platform::LINE_END);
    if (n <= 0) return;
    if (n >= int(sizeof line)) n = int(sizeof line) - 1;
    std::lock_guard<std::mutex> hold(log_guard);
    if (std::strcmp(target, "-") == 0)
        platform::write_standard_error(line, n);
    else
        platform::append_to_file(target, line, n);
}

void SHOW_MESSAGE(TextView text, MessageCodes codes) {
    TextView shown = text.first(RECORD_LENGTH);
    append_to_log(shown, codes.code1, codes.code2, codes.code3);
    message_sink.load()(shown, codes.code1, codes.code2, codes.code3);
}

void TIME_STAMP(int32_t code) {
    platform::LocalTime now = platform::local_time();
    char line[64];
    int n = std::snprintf(line, sizeof line, "Current time is : %02d:%02d:%02d on %02d/%02d/%04d", int(now.hour),
                          int(now.minute), int(now.second), int(now.day), int(now.month), int(now.year));
    FixedText<40> stamp(TextView(line, n > 0 ? n : 0));
    SHOW_MESSAGE(stamp, MessageCodes{code, 1, 0});
}

}  // namespace nx
