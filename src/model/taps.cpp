// Tap ids. Portable code.
#include "model/taps.h"

#include "model/scanner.h"

namespace nx {

Tap decode_tap_id(int32_t id) {
    int32_t type = id / 1000;
    int32_t index = id % 1000;
    // 2000 is in range but holds no position, since lists count from 1; 2017 gives branch_outlet
    // and 17.
    if (id < 1001 || id > 4999 || index == 0) return {TapType::none, 0};
    return {static_cast<TapType>(type), index};
}

bool tap_is_listed(Tap tap) {
    switch (tap.type) {
        // Inlet and outlet share one list: 1005 and 2005 both test position 5.
        case TapType::branch_inlet:
        case TapType::branch_outlet: return branch_list().holds(tap.index);
        case TapType::well: return well_list().holds(tap.index);
        case TapType::node: return node_list().holds(tap.index);
        case TapType::none: break;
    }
    return false;
}

}  // namespace nx
