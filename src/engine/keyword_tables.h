// The per-branch keyword queue and the branch keyword files (".U2P").
// Portable code.
#pragma once

#include "util/text.h"

namespace nx {

// One entry routine for "NXTADD" (queue a line for a branch, or for minus a
// well's index), "NXTUPDATE" (write the branch files) and "NXTCLEAR" (delete
// them and empty the queue), recognised by their leading characters; any other
// keyword does nothing. status is only handed to the file-unit manager.
void NXT_OPERATION(TextView operation, const int32_t& index, TextView line, int32_t& status);

}  // namespace nx
