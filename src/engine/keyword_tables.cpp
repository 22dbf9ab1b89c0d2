// The per-branch keyword queue and the branch keyword files. Portable code.
#include "engine/keyword_tables.h"

namespace nx {

void NXT_OPERATION(TextView operation, const int32_t& index, TextView line, int32_t& status) {
    // The operations are not built yet: every keyword does nothing for now.
    (void)operation, (void)index, (void)line, (void)status;
}

}  // namespace nx
