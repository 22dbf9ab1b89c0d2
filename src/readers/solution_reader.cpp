// The engine's network solution file. Portable code.
#include "readers/solution_reader.h"

namespace nx {

void READPNS(TextView path, const int32_t& network, int32_t& error) {
    // The solution is not read yet.
    (void)path, (void)network;
    error = 1;
}

}  // namespace nx
