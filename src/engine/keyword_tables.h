// The per-branch keyword queue and the branch keyword files (".U2P").
// Portable code.
#pragma once

#include "util/text.h"

namespace nx {

constexpr int32_t NXT_BUFFER_CAPACITY = 256;

// One queued keyword line.
struct NxtEntry {
    Record text;     // the keyword line, blank-padded
    int32_t branch;  // BRANCH_LIST index; negative for a well that no branch serves (never written)
};

// The queue of keyword lines for the next write; it never holds more than 256 entries.
struct NxtBuffer {
    int32_t count;
    NxtEntry entries[NXT_BUFFER_CAPACITY];
};
extern NxtBuffer NXT_BUFFER;

// One entry routine for "NXTADD" (queue a line for a branch, or for minus a
// well's index), "NXTUPDATE" (write the branch files) and "NXTCLEAR" (delete
// them and empty the queue), recognised by their leading characters; any other
// keyword does nothing. status is only handed to the file-unit manager.
void NXT_OPERATION(TextView operation, const int32_t& index, TextView line, int32_t& status);

}  // namespace nx
