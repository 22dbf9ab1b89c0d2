// The statuses handed back to the host, as the host's header defines them.
// Portable code.
#pragma once

#include <cstdint>

#include "nxlink.h"

namespace nx {

constexpr int32_t STATUS_DONE = NXLINK_STATUS_DONE;
// Not found, or not done.
constexpr int32_t STATUS_NOT_DONE = NXLINK_STATUS_NOT_DONE;
// A calculation is in progress and nothing was done.
constexpr int32_t STATUS_BUSY = NXLINK_STATUS_BUSY;

}  // namespace nx
