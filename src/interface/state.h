// The process-wide coupling state: the network lists, the configuration, the
// model paths, the request slots and the plot cases. Portable code.
#pragma once

#include <atomic>

#include "util/text.h"

namespace nx {

constexpr int32_t LIST_CAPACITY = 512;
constexpr int32_t NETWORK_COUNT = 5;
constexpr int32_t REQUEST_SLOT_COUNT = 26;  // slot 0: calculation; 1..25: launch slots
constexpr int32_t PLOT_CASE_COUNT = 1500;

constexpr int32_t STATUS_DONE = 0;
constexpr int32_t STATUS_NOT_DONE = 1;
constexpr int32_t STATUS_BUSY = 2;

constexpr int32_t WELL_KIND_SOURCE = 1;
constexpr int32_t WELL_KIND_SINK = 5;

struct WellEntry {
    Name name;
    int32_t kind;   // WELL_KIND_SOURCE or WELL_KIND_SINK
    int32_t model;  // model file number 1..5
    Name file;      // well model file of a branch ending at a node of the well's name
};

struct BranchEntry {
    Name name;
    int32_t model;
    int32_t start;  // NODE_LIST index of the start node; 0 when none
    int32_t end;    // NODE_LIST index of the end node; 0 when none
};

struct NodeEntry {
    Name name;
    int32_t model;
};

// A list of up to 512 entries, addressed from 1 because tap ids are built from
// the positions.
template <typename Entry>
struct NetworkList {
    int32_t count;
    Entry entries[LIST_CAPACITY];

    Entry& at(int32_t position) { return entries[position - 1]; }
    const Entry& at(int32_t position) const { return entries[position - 1]; }
    bool holds(int32_t position) const { return position >= 1 && position <= count; }
};

extern NetworkList<WellEntry> WELL_LIST;
extern NetworkList<BranchEntry> BRANCH_LIST;
extern NetworkList<NodeEntry> NODE_LIST;

// One network model path per network 1..5; only the first is ever set.
extern Record MODEL_PATHS[NETWORK_COUNT];
inline Record& model_path(int32_t network) { return MODEL_PATHS[network - 1]; }

// One run flag per network 1..5; set true and never set false again.
extern int32_t RUN_FLAGS[NETWORK_COUNT];
inline int32_t& run_flag(int32_t network) { return RUN_FLAGS[network - 1]; }

// Slot 0 is the calculation request; 1..25 are the launch slots' "taken" flags.
// The worker's clearing of slot 0 (release) publishes everything the cycle
// wrote to the host's test (acquire).
extern std::atomic<int32_t> REQUEST_SLOTS[REQUEST_SLOT_COUNT];
inline bool calculation_pending() { return is_set(REQUEST_SLOTS[0].load(std::memory_order_acquire)); }

constexpr int32_t PLOT_KIND_COMPRESSOR_POWER = 27;

struct PlotCase {
    int32_t branch;  // BRANCH_LIST index; 0 for an unused case
    int32_t kind;    // 27 compressor power, 28 maximum line pressure, 29 choke pressure drop
    float value;     // as read from the solution; never reset
};
extern PlotCase PLOT_CASE_TABLE[PLOT_CASE_COUNT];
inline PlotCase& plot_case(int32_t number) { return PLOT_CASE_TABLE[number - 1]; }

// Set by the launcher when the engine program cannot be found; cleared by the
// worker at the end of every cycle.
extern std::atomic<int32_t> LAUNCH_FAILED;

extern int32_t INITIALISED;
extern int32_t MEMORY_RESIDENT;
extern Record ENGINE_PATH;
extern Record ENGINE_PROGRAM;
extern Record TNT_PATH;

}  // namespace nx
