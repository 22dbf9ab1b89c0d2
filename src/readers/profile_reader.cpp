// The engine's per-branch profile files. Portable code.
#include "readers/profile_reader.h"

namespace nx {

void READ_PROFILES(const int32_t& network) {
    // Profiles are not read yet.
    (void)network;
}

}  // namespace nx
