// NXGET. Portable code.
#include "fluids/results.h"

#include "config/configuration.h"

namespace nx {

void NXGET(const ResultArguments& slots) {
    // Results are not read back yet.
    *slots.status = STATUS_NOT_DONE;
}

}  // namespace nx
