// Messages, the message log and time stamps. Portable code: the clock, the
// environment and the log file come from the platform layer.
#include "util/messages.h"

#include <atomic>
#include <charconv>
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

namespace {

struct MessageRow {
    MessageCodes codes;
    TextView text;
};

constexpr MessageRow MESSAGES[] = {
#define NX_MESSAGE(name, codes, text) {codes, text},
#include "util/messages.def"
#undef NX_MESSAGE
};

// A part's place in a text: "{name}", "{name:5}" or "{name:02}".
struct Placeholder {
    int32_t end = 0;  // just past the closing brace; 0 when the brace does not open a well-formed one
    int32_t width = 0;
    bool zero_padded = false;
};

constexpr Placeholder placeholder_at(TextView text, int32_t open) {
    Placeholder found;
    int32_t i = open + 1;
    while (i < text.length() && text[i] != '}' && text[i] != ':' && text[i] != '{') ++i;
    if (i < text.length() && text[i] == ':') {
        ++i;
        if (i < text.length() && text[i] == '0') {
            found.zero_padded = true;
            ++i;
        }
        int32_t digits = 0;
        for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            found.width = found.width * 10 + (text[i] - '0');
        if (digits == 0 || found.width > 20) return Placeholder{};
    }
    if (i >= text.length() || text[i] != '}') return Placeholder{};
    found.end = i + 1;
    return found;
}

constexpr bool texts_well_formed() {
    for (const MessageRow& row : MESSAGES)
        for (int32_t i = 0; i < row.text.length(); ++i) {
            if (row.text[i] == '}') return false;
            if (row.text[i] != '{') continue;
            int32_t end = placeholder_at(row.text, i).end;
            if (end == 0) return false;
            i = end - 1;
        }
    return true;
}
static_assert(texts_well_formed(), "each brace of a message text opens a part as util/messages.def describes");

// Builds a message line in a fixed field, cutting what passes its end.
class LineBuilder {
public:
    explicit LineBuilder(Record& out) : out_(out) {}
    void append(TextView text) {
        for (int32_t i = 0; i < text.length() && length_ < RECORD_LENGTH; ++i) out_[length_++] = text[i];
    }
    void append_repeated(char c, int32_t count) {
        for (int32_t i = 0; i < count && length_ < RECORD_LENGTH; ++i) out_[length_++] = c;
    }
    TextView done() {
        for (int32_t i = length_; i < RECORD_LENGTH; ++i) out_[i] = ' ';
        return out_.view().first(length_);
    }

private:
    Record& out_;
    int32_t length_ = 0;
};

// Right-aligned in the placeholder's width (blanks or zeros before it), or as
// many asterisks as the width when it does not fit.
void append_number(LineBuilder& line, int64_t number, const Placeholder& format) {
    char digits[24];
    std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
    int32_t n = written.ec == std::errc() ? int32_t(written.ptr - digits) : 0;
    if (format.width > 0 && n > format.width) return line.append_repeated('*', format.width);
    bool negative = n > 0 && digits[0] == '-';
    if (format.zero_padded && negative) line.append("-");
    line.append_repeated(format.zero_padded ? '0' : ' ', format.width - n);
    line.append(format.zero_padded && negative ? TextView(digits + 1, n - 1) : TextView(digits, n));
}

}  // namespace

TextView compose_message(MessageId id, std::initializer_list<MessagePart> parts, Record& out) {
    const TextView text = MESSAGES[size_t(id)].text;
    LineBuilder line(out);
    const MessagePart* next = parts.begin();
    int32_t fixed_from = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        if (text[i] != '{') continue;
        line.append(TextView(text.data() + fixed_from, i - fixed_from));
        const Placeholder format = placeholder_at(text, i);
        if (next != parts.end()) {
            if (next->is_number())
                append_number(line, next->number(), format);
            else
                line.append(next->text());
            ++next;
        }
        i = format.end - 1;
        fixed_from = format.end;
    }
    line.append(text.from(fixed_from));
    return line.done();
}

void SHOW_MESSAGE(MessageId id, std::initializer_list<MessagePart> parts) {
    Record line;
    SHOW_MESSAGE(compose_message(id, parts, line), MESSAGES[size_t(id)].codes);
}

void TIME_STAMP(int32_t code) {
    platform::LocalTime now = platform::local_time();
    Record line;
    TextView stamp = compose_message(MessageId::CURRENT_TIME,
                                     {now.hour, now.minute, now.second, now.day, now.month, now.year}, line);
    const MessageCodes codes = MESSAGES[size_t(MessageId::CURRENT_TIME)].codes;
    SHOW_MESSAGE(stamp.first(40), MessageCodes{code, codes.code2, codes.code3});
}

}  // namespace nx
