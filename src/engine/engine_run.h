// Running, waiting for and stopping the network engine. Portable code.
#pragma once

#include <cstdint>

namespace nx {

constexpr int32_t ENGINE_MODE_BATCH = 1;
constexpr int32_t ENGINE_MODE_RESIDENT = 2;
constexpr int32_t ENGINE_MODE_STOP = 3;
constexpr int32_t ENGINE_MODE_DELETE_PLT = 4;
constexpr int32_t ENGINE_MODE_DELETE_PLC = 5;

// Mode 1 batch run, 2 memory-resident run, 3 stop all engines, 4 and 5 delete
// the "*.PLT" and "*.PLC" files; any other mode does nothing. The flag is 1
// from every caller.
void ENGINE_RUN(const int32_t& mode, const int32_t& flag);

}  // namespace nx
