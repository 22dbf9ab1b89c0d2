// PLOT_CASE_TABLE: what each calculation asks the engine to report per branch
// (one plot case per request: the branch and the kind of value), and the value
// the engine's solution file gives back for it. The calculation cycle numbers
// the requests, the solution reader fills in the values, NXCOMP and the
// profile reader read them. Portable code.
#pragma once

#include <cstdint>

namespace nx {

constexpr int32_t PLOT_CASE_COUNT = 1500;

constexpr int32_t PLOT_KIND_COMPRESSOR_POWER = 27;
constexpr int32_t PLOT_KIND_MAXIMUM_PRESSURE = 28;
constexpr int32_t PLOT_KIND_CHOKE_PRESSURE_DROP = 29;

struct PlotCase {
    int32_t branch;  // BRANCH_LIST index; 0 for an unused case
    int32_t kind;    // 27 compressor power, 28 maximum line pressure, 29 choke pressure drop
    float value;     // as read from the solution; never reset
};

// Case 1..1500.
const PlotCase& plot_case(int32_t number);

// Every case unused, then case k asks for branch k's compressor power, for
// every branch of the list. Values are kept.
void number_plot_cases();

// The value given to every case of the kind that names the branch.
void store_plot_value(int32_t kind, int32_t branch, float value);

// A case set as it is (tests), and every case zero again (tests).
void set_plot_case(int32_t number, const PlotCase& entry);
void reset_plot_cases();

}  // namespace nx
