// The check that every file of a calculation is a plain file before anything
// is written or the engine started. Portable code.
#pragma once

#include <cstdint>

namespace nx {

// True when every file of the network that the engine reads or the cycle
// writes for it is missing or a regular file. Otherwise a message names the
// first that is not (a folder, a FIFO, a device, or one that cannot be looked
// at), on which the engine could block: no engine is to be started for it.
bool engine_files_are_plain(int32_t network);

}  // namespace nx
