// What the POSIX sources of the platform layer share: file handles as
// descriptors, and a write that goes on until every byte is written.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace nx::platform {

// A handle is the descriptor plus one, so that 0 stays "no file".
inline int descriptor(FileHandle file) { return static_cast<int>(file - 1); }

// Writes every byte, again after an interruption; false on an error.
bool write_all(int fd, const char* bytes, int32_t count);

}  // namespace nx::platform
