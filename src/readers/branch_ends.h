// The two ends of a branch, as the solution and profile tables number them.
// Portable code.
#pragma once

#include <cstdint>

namespace nx {

constexpr int32_t BRANCH_INLET = 1;
constexpr int32_t BRANCH_OUTLET = 2;

}  // namespace nx
