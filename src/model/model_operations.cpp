// The model text file service. Portable code.
#include "model/model_operations.h"

namespace nx {

TntModel TNT_MODELS[5];

void TNT_OPERATION(TextView operation, TextView mode, const int32_t& network, TextView line, int32_t& status) {
    // The operations are not built yet: every keyword does nothing for now.
    (void)operation, (void)mode, (void)network, (void)line, (void)status;
}

}  // namespace nx
