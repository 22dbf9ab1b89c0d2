// NXSET. Portable code.
#include "fluids/boundary_conditions.h"

#include "config/configuration.h"

namespace nx {

void NXSET(const BoundaryArguments& slots) {
    // Boundary lines are not composed yet.
    *slots.status = STATUS_NOT_DONE;
}

}  // namespace nx
