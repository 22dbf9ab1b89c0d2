// Tap ids: 1000 x tap type + list position. Portable code.
#pragma once

#include "model/taps.h"
#include "util/text.h"

namespace nx {

constexpr int32_t NETWORK_ID = 1001;

// Name and tap type to id (status 0), or id 0 with status 1. The last matching
// entry in list order gives the id.
void NXTAPID(TextView name, int32_t type, int32_t& id, int32_t& status);
// The tap's 16-character name into the host's field, or "Not found".
void NXTAPNAME(char* name, int32_t name_length, int32_t id);

}  // namespace nx
