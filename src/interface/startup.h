// One-time start-up, the configuration setters and NXINI. Portable code.
#pragma once

#include "util/text.h"

namespace nx {

// Starts the threads and registers with the composition manager, the first time;
// sets INITIALISED every time.
void NXFIRSTINI();
// Clears request slot 0, empties the three lists and frees the launcher.
void RESET_STATE();
// Starts the calculation worker, then launcher threads A and B; clears the
// launch slots and blanks model path 1.
void START_THREADS();

void NXSETPROPS(TextView property, const float& value);
void NXSETENGINEPATH(TextView path);
void NXSETNETMODEL(TextView path);
// directory is the host's own field: a blank one receives the current directory.
void NXINI(char* directory, int32_t directory_length, TextView file, int32_t& status);

}  // namespace nx
