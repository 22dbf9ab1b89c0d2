// Tap ids: 1000 x tap type + list position, decoded in one place. Portable code.
#pragma once

#include <cstdint>

namespace nx {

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

}  // namespace nx
