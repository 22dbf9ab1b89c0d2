// A small network in the coupling state, and clean tables, for the reader tests.
#pragma once

#include <string>
#include <vector>

#include "config/configuration.h"
#include "engine/launcher.h"
#include "model/plot_requests.h"
#include "model/scanner.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"
#include "support/test_support.h"

namespace nx::test {

inline void clear_network() {
    clear_network_lists();
    reset_solution_tables();
    reset_profile_table();
    reset_plot_cases();
    for (int32_t network = 1; network <= NETWORK_COUNT; ++network) config::set_model_path(network, TextView());
    clear_launch_failed();
}

inline int32_t add_well(const std::string& name, int32_t kind = WELL_KIND_SOURCE, int32_t model = 1) {
    return nx::add_well({Name(view_of(name)), kind, model, Name()});
}

inline int32_t add_branch(const std::string& name, int32_t model = 1) {
    return nx::add_branch({Name(view_of(name)), model, 0, 0});
}

inline int32_t add_node(const std::string& name, int32_t model = 1) {
    return nx::add_node({Name(view_of(name)), model});
}

// One entry of a reader's table changed in place, for tests that plant values.
template <typename Edit>
void edit_branch_solution(int32_t branch, Edit edit) {
    BranchSolution entry = branch_solution(branch);
    edit(entry);
    set_branch_solution(branch, entry);
}
template <typename Edit>
void edit_branch_profile(int32_t branch, Edit edit) {
    BranchProfile entry = branch_profile(branch);
    edit(entry);
    set_branch_profile(branch, entry);
}

// As the calculation cycle numbers them: case k for branch k, compressor power.
inline void number_plot_cases() { nx::number_plot_cases(); }

}  // namespace nx::test
