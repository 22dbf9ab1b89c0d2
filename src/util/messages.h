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

// Shows nothing to the host: appends the message with its codes and a time
// stamp to the log when NXLINK_LOG names one, and hands it to the sink in force.
void SHOW_MESSAGE(TextView text, int32_t code1, int32_t code2, int32_t code3);

// "Current time is : hh:mm:ss on dd/mm/yyyy" with codes (code, 1, 0).
void TIME_STAMP(int32_t code);

// Tests install a sink to see every message; nullptr restores the silent one.
void set_message_sink(MessageSink sink);

}  // namespace nx
