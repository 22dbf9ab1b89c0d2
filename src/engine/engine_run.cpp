// Running, waiting for and stopping the network engine. Portable code.
#include "engine/engine_run.h"

namespace nx {

void ENGINE_RUN(const int32_t& mode, const int32_t& flag) {
    // No engine is run yet: every mode does nothing for now.
    (void)mode, (void)flag;
}

}  // namespace nx
