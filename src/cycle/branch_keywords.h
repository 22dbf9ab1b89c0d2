// The per-branch keyword queue and the branch keyword files (".U2P").
// Portable code.
#pragma once

#include "util/text.h"

namespace nx {

constexpr int32_t NXT_BUFFER_CAPACITY = 256;

// "NXTADD": a keyword line queued for branch index, or for minus a well's index
// (the last branch of the well's model that touches a node of the well's name).
// A full queue is written out at once.
void queue_branch_line(int32_t index, TextView line);
// "NXTUPDATE": one block written to the keyword file of every branch with
// queued lines; the queue emptied. A calculation's first block makes the file
// anew (a regular file or a link at its name removed first), later ones of the
// same calculation (a full queue written early) are appended. A file that could not be written whole (or
// no free unit) is named in a message and leaves the calculation not done.
void write_branch_files();
// "NXTCLEAR": every keyword file of the network's model directory deleted; the
// queue emptied, and with it what was told of failed writes.
void clear_branch_files(int32_t network);
// Every keyword file of the network's model directory deleted; the queue kept.
void remove_keyword_files(int32_t network);
// True when a keyword file written since the last clear could not be written whole.
bool branch_lines_refused();

// The queued lines, for tests: their count, and the k-th (0-based) line's
// text and branch (negative for a well no branch serves).
int32_t queued_branch_line_count();
TextView queued_branch_line(int32_t k);
int32_t queued_branch_line_branch(int32_t k);

// The queue emptied, no file touched: a calculation that is not done leaves no
// line for the next one.
void drop_branch_lines();
// The queue emptied (tests).
void reset_branch_keywords();

}  // namespace nx
