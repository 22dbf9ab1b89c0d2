// NXSET's twenty slots as a test fills them, and the lines its call queued.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "cycle/branch_keywords.h"
#include "cycle/model_operations.h"
#include "fluids/boundary_conditions.h"
#include "support/test_support.h"

namespace nx::test {

struct BoundarySlots {
    int32_t tap = 3001;
    double slot[18] = {};  // slot[2] .. slot[17]
    double moles[50] = {};
    double masses[50] = {};
    int32_t status = -7;

    int32_t call() {
        set_boundary_conditions({&tap,      &slot[2],  &slot[3],  &slot[4],  &slot[5],  &slot[6],  &slot[7],
                                 &slot[8],  &slot[9],  &slot[10], &slot[11], &slot[12], &slot[13], &slot[14],
                                 &slot[15], &slot[16], &slot[17], moles,     masses,    &status});
        return status;
    }
    // Every value set, fractions included.
    void set_all() {
        for (int32_t k = 2; k <= 17; ++k) slot[k] = 0.5 * k;
        for (int32_t i = 0; i < 50; ++i) moles[i] = masses[i] = 0.02;
    }
    bool same_as(const BoundarySlots& other) const {
        return tap == other.tap && std::memcmp(slot, other.slot, sizeof slot) == 0 &&
               std::memcmp(moles, other.moles, sizeof moles) == 0 &&
               std::memcmp(masses, other.masses, sizeof masses) == 0;
    }
};

// The queued lines of the model text file and of the branch files, trimmed.
inline std::vector<std::string> model_lines() {
    std::vector<std::string> lines;
    for (int32_t k = 0; k < queued_model_line_count(); ++k) lines.push_back(trimmed(queued_model_line(k)));
    return lines;
}
inline std::vector<std::string> branch_lines() {
    std::vector<std::string> lines;
    for (int32_t k = 0; k < queued_branch_line_count(); ++k) lines.push_back(trimmed(queued_branch_line(k)));
    return lines;
}

}  // namespace nx::test
