// The engine's per-branch profile files (".PLC"): BRANCH_PROFILE. Portable code.
#pragma once

#include <cstdint>

#include "model/scanner.h"
#include "readers/branch_ends.h"
#include "util/text.h"

namespace nx {

// Nine values at one end of a branch, in metric units (rates in m3/s,
// densities in kg/m3), in the order the profile file gives them.
struct ProfileEnd {
    float gas_rate;
    float liquid_rate_a;
    float density_a;
    float density_b;
    float density_c;
    float liquid_rate_b;
    float density_d;
    float density_e;
    float density_f;
};

struct BranchProfile {
    ProfileEnd ends[2];

    // BRANCH_INLET (the file's first record) or BRANCH_OUTLET (its last).
    ProfileEnd& end(int32_t side) { return ends[side - 1]; }
    const ProfileEnd& end(int32_t side) const { return ends[side - 1]; }
};

// BRANCH_PROFILE: one entry per BRANCH_LIST position; zero at load, and a
// branch keeps its values until a later file replaces them.
const BranchProfile& branch_profile(int32_t branch);
// An entry set as it is, and every entry zero again (tests).
void set_branch_profile(int32_t branch, const BranchProfile& entry);
void reset_profile_table();

// Profile files hold at most this many records; the rest is not read.
constexpr int32_t PROFILE_RECORD_LIMIT = 1000;

// Told the name of each profile file just before it is read, present or not.
using ProfileFileSeen = void (*)(TextView file);

// Reads the profile file of every branch of network 1..5 that has a plot case
// into BRANCH_PROFILE. Reports nothing.
void READ_PROFILES(const int32_t& network, ProfileFileSeen before_reading = nullptr);

}  // namespace nx
