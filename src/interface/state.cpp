// The process-wide coupling state. Portable code.
#include "interface/state.h"

namespace nx {

// Everything is zero, blank or false at load (texts blank through their constructors).
NetworkList<WellEntry> WELL_LIST{};
NetworkList<BranchEntry> BRANCH_LIST{};
NetworkList<NodeEntry> NODE_LIST{};
Record MODEL_PATHS[NETWORK_COUNT];
int32_t RUN_FLAGS[NETWORK_COUNT] = {};
std::atomic<int32_t> REQUEST_SLOTS[REQUEST_SLOT_COUNT] = {};
PlotCase PLOT_CASE_TABLE[PLOT_CASE_COUNT] = {};
std::atomic<int32_t> LAUNCH_FAILED{FLAG_FALSE};

int32_t INITIALISED = FLAG_FALSE;
int32_t MEMORY_RESIDENT = 0;
Record ENGINE_PATH;
Record ENGINE_PROGRAM;
Record TNT_PATH;

}  // namespace nx
