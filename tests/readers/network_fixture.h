// A small network in the coupling state, and clean tables, for the reader tests.
#pragma once

#include <string>
#include <vector>

#include "interface/state.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"

namespace nx::test {

inline void clear_network() {
    WELL_LIST = {};
    BRANCH_LIST = {};
    NODE_LIST = {};
    for (BranchSolution& entry : BRANCH_SOLUTION) entry = {};
    for (NodeSolution& entry : NODE_SOLUTION) entry = {};
    for (BranchProfile& entry : BRANCH_PROFILE) entry = {};
    for (PlotCase& plot : PLOT_CASE_TABLE) plot = {};
    for (Record& path : MODEL_PATHS) path.clear();
    LAUNCH_FAILED.store(FLAG_FALSE);
}

inline int32_t add_well(const std::string& name, int32_t kind = WELL_KIND_SOURCE, int32_t model = 1) {
    WellEntry& entry = WELL_LIST.entries[WELL_LIST.count++];
    entry.name = TextView(name.data(), int32_t(name.size()));
    entry.kind = kind;
    entry.model = model;
    return WELL_LIST.count;
}

inline int32_t add_branch(const std::string& name, int32_t model = 1) {
    BranchEntry& entry = BRANCH_LIST.entries[BRANCH_LIST.count++];
    entry.name = TextView(name.data(), int32_t(name.size()));
    entry.model = model;
    return BRANCH_LIST.count;
}

inline int32_t add_node(const std::string& name, int32_t model = 1) {
    NodeEntry& entry = NODE_LIST.entries[NODE_LIST.count++];
    entry.name = TextView(name.data(), int32_t(name.size()));
    entry.model = model;
    return NODE_LIST.count;
}

// As the calculation cycle numbers them: case k for branch k, compressor power.
inline void number_plot_cases() {
    for (PlotCase& plot : PLOT_CASE_TABLE) plot.branch = 0;
    for (int32_t k = 1; k <= BRANCH_LIST.count; ++k) plot_case(k) = {k, PLOT_KIND_COMPRESSOR_POWER, 0.0f};
}

inline TextView view_of(const std::string& text) { return TextView(text.data(), int32_t(text.size())); }

}  // namespace nx::test
