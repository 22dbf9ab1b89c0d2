// The message routine every message of the library passes through, and time stamps.
// Portable code: no operating-system calls.
#pragma once

#include "util/text.h"

namespace nx {

// Receives each message: its text (at most 256 characters) and its three codes.
using MessageSink = void (*)(TextView text, int32_t code1, int32_t code2, int32_t code3);

// Shows, writes and keeps nothing for the host; hands the message to the sink in force.
void SHOW_MESSAGE(TextView text, int32_t code1, int32_t code2, int32_t code3);

// "Current time is : hh:mm:ss on dd/mm/yyyy" with codes (code, 1, 0).
void TIME_STAMP(int32_t code);

// Tests install a sink to see every message; nullptr restores the silent one.
void set_message_sink(MessageSink sink);

}  // namespace nx
