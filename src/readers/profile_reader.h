// The engine's per-branch profile files (".PLC"): BRANCH_PROFILE. Portable code.
#pragma once

#include <cstdint>

namespace nx {

// Reads the profile file of every branch of network 1..5 that has a plot case
// into BRANCH_PROFILE. Reports nothing.
void READ_PROFILES(const int32_t& network);

}  // namespace nx
