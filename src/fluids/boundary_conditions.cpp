// NXSET. Portable code.
#include "fluids/boundary_conditions.h"

#include "interface/state.h"

namespace nx {

void NXSET(const BoundaryArguments& slots) {
    if (calculation_pending()) {
        *slots.status = STATUS_BUSY;
        return;
    }
    // Boundary lines are not composed yet.
    *slots.status = STATUS_NOT_DONE;
}

}  // namespace nx
