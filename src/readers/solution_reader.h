// The engine's network solution file ("PNS"): BRANCH_SOLUTION, NODE_SOLUTION
// and the plot-case values. Portable code.
#pragma once

#include "util/text.h"

namespace nx {

// Reads the solution file at path for network 1..5 into the solution tables;
// error 0 after a complete read, 1 when the file is missing, cannot be opened,
// or a line or number cannot be read.
void READPNS(TextView path, const int32_t& network, int32_t& error);

}  // namespace nx
