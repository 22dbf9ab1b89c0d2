// Messages and time stamps. Portable code: the clock comes from the platform layer.
#include "util/messages.h"

#include <atomic>
#include <cstdio>

#include "platform/platform.h"

namespace nx {

static void silent_sink(TextView, int32_t, int32_t, int32_t) {}

static std::atomic<MessageSink> message_sink{silent_sink};

void set_message_sink(MessageSink sink) { message_sink.store(sink != nullptr ? sink : silent_sink); }

void SHOW_MESSAGE(TextView text, int32_t code1, int32_t code2, int32_t code3) {
    message_sink.load()(text.first(RECORD_LENGTH), code1, code2, code3);
}

void TIME_STAMP(int32_t code) {
    platform::LocalTime now = platform::local_time();
    char line[64];
    int n = std::snprintf(line, sizeof line, "Current time is : %02d:%02d:%02d on %02d/%02d/%04d",
                          int(now.hour), int(now.minute), int(now.second), int(now.day),
                          int(now.month), int(now.year));
    FixedText<40> stamp(TextView(line, n > 0 ? n : 0));
    SHOW_MESSAGE(stamp, code, 1, 0);
}

}  // namespace nx
