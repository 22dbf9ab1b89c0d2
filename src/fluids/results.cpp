// NXGET. Portable code.
#include "fluids/results.h"

#include "interface/state.h"

namespace nx {

void NXGET(const ResultArguments& slots) {
    if (calculation_pending()) {
        *slots.status = STATUS_BUSY;
        return;
    }
    // Results are not read back yet.
    *slots.status = STATUS_NOT_DONE;
}

}  // namespace nx
