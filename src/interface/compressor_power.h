// NXCOMP: a branch's compressor power from the last calculation. Portable code.
#pragma once

#include "util/text.h"

namespace nx {

// power in watts from the stored horsepower figure: status 0; 0.0 and status 1
// for a name that is no branch. The export refuses with status 2 while a
// calculation is pending.
void NXCOMP(TextView branch_name, double& power, int32_t& status);

}  // namespace nx
