// Tap ids: 1000 x tap type + list position. Portable code.
#pragma once

#include "util/text.h"

namespace nx {

constexpr int32_t NETWORK_ID = 1001;

enum class TapType : int32_t { none = 0, branch_inlet = 1, branch_outlet = 2, well = 3, node = 4 };

struct Tap {
    TapType type;
    int32_t index;  // position in its list; 0 when type is none
};

// The tap an id stands for, by its range alone (1001-1999, 2001-2999,
// 3001-3999, 4001-4999); type none outside them. Whether the index lies within
// its list's count is for the caller: see tap_is_listed.
Tap decode_tap_id(int32_t id);
// True when the decoded tap's index is at most its list's current count.
bool tap_is_listed(Tap tap);

// Name and tap type to id (status 0), or id 0 with status 1. The last matching
// entry in list order gives the id.
void NXTAPID(TextView name, int32_t type, int32_t& id, int32_t& status);
// The tap's 16-character name into the host's field, or "Not found".
void NXTAPNAME(char* name, int32_t name_length, int32_t id);

}  // namespace nx
