// The message routine every message of the library passes through, the message
// log, and time stamps.
// Portable code: no operating-system calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "util/text.h"

namespace nx {

// Receives each message: its text (at most 256 characters) and its three codes.
using MessageSink = void (*)(TextView text, int32_t code1, int32_t code2, int32_t code3);

// The environment variable naming the message log: a file path, or "-" for
// standard error.
constexpr char LOG_VARIABLE[] = "NXLINK_LOG";

// The three codes each message carries, part of its definition: the host's
// message routine tells its lines apart by them.
struct MessageCodes {
    int32_t code1, code2, code3;
};
constexpr MessageCodes PROBLEM{9, 1, 0};                // an error or a warning, or a line of one
constexpr MessageCodes PROBLEM_FLAGGED{9, 1, 1};        // the same with its third code set: the first line of an
                                                        // error, a failed launch, a full file-unit table
constexpr MessageCodes NOTICE{10, 1, 0};                // an information line: a launch, a scan
constexpr MessageCodes NOTICE_FLAGGED{10, 1, 1};        // the launcher's wait for its threads
constexpr MessageCodes PROGRESS{11, 1, 0};              // a step of a calculation
constexpr MessageCodes ELAPSED_TIME_CODES{-11, 12, 0};  // the elapsed-time line of a long wait
constexpr MessageCodes TIME_STAMP_CODES{0, 1, 0};       // the time stamp, whose first code its caller gives

// The library's messages, named as util/messages.def lists them.
enum class MessageId : uint8_t {
#define NX_MESSAGE(name, codes, text) name,
#include "util/messages.def"
#undef NX_MESSAGE
};

// One part a message's text leaves to its caller: a text or a whole number.
class MessagePart {
public:
    MessagePart(TextView text) : text_(text) {}  // NOLINT: parts read as given
    MessagePart(const char* text) : text_(text, int32_t(text ? std::strlen(text) : 0)) {}  // NOLINT
    MessagePart(int32_t number) : number_(number), is_number_(true) {}                     // NOLINT
    MessagePart(int64_t number) : number_(number), is_number_(true) {}                     // NOLINT

    TextView text() const { return text_; }
    int64_t number() const { return number_; }
    bool is_number() const { return is_number_; }

private:
    TextView text_;
    int64_t number_ = 0;
    bool is_number_ = false;
};

// Shows nothing to the host: appends the message with its codes and a time
// stamp to the log when NXLINK_LOG names one, and hands it to the sink in force.
void SHOW_MESSAGE(TextView text, MessageCodes codes);

// The message of the table with its parts filled in, with its own codes.
void SHOW_MESSAGE(MessageId id, std::initializer_list<MessagePart> parts = {});

// The message's text with its parts filled in, cut to the line; the view is
// over out. A part the caller leaves out shows as nothing.
TextView compose_message(MessageId id, std::initializer_list<MessagePart> parts, Record& out);

// "Current time is : hh:mm:ss on dd/mm/yyyy" with codes (code, 1, 0).
void TIME_STAMP(int32_t code);

// Tests install a sink to see every message; nullptr restores the silent one.
void set_message_sink(MessageSink sink);

}  // namespace nx
