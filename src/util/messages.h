// The message routine every message of the library passes through, the message
// log, and time stamps.
// Portable code: no operating-system calls.
#pragma once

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

// Shows nothing to the host: appends the message with its codes and a time
// stamp to the log when NXLINK_LOG names one, and hands it to the sink in force.
void SHOW_MESSAGE(TextView text, MessageCodes codes);

// "Current time is : hh:mm:ss on dd/mm/yyyy" with codes (code, 1, 0).
void TIME_STAMP(int32_t code);

// Tests install a sink to see every message; nullptr restores the silent one.
void set_message_sink(MessageSink sink);

}  // namespace nx
