// The engine's network solution file ("PNS"): BRANCH_SOLUTION, NODE_SOLUTION
// and the plot-case values. Portable code.
#pragma once

#include "model/scanner.h"
#include "readers/branch_ends.h"
#include "util/text.h"

namespace nx {

constexpr int32_t FLUID_PROPERTY_COUNT = 7;

// One end of a branch as the engine solved it, in the file's units: liquid
// rates in barrels a day, gas in standard cubic feet a day, mass in pounds a
// second.
struct BranchEndSolution {
    float oil_rate;
    float water_rate;
    float gas_rate;
    float mass_rate;
    float temperature;
    // Fluid properties 1..7: 1 to 3 densities in kg/m3; 4, 5, 6 the H2S, CO2
    // and N2 contents of the gas by volume; 7 derived from the first density.
    float properties[FLUID_PROPERTY_COUNT];

    float& property(int32_t number) { return properties[number - 1]; }
    float property(int32_t number) const { return properties[number - 1]; }
};

struct BranchSolution {
    BranchEndSolution ends[2];
    // Handle under which the composition manager keeps the branch's fluid; 0 for none.
    int32_t composition_handle;

    // BRANCH_INLET or BRANCH_OUTLET.
    BranchEndSolution& end(int32_t side) { return ends[side - 1]; }
    const BranchEndSolution& end(int32_t side) const { return ends[side - 1]; }
};

// A node's solved state in the file's units (pressure in psi).
struct NodeSolution {
    float pressure;
    float oil_rate;
    float water_rate;
    float gas_rate;
};

// BRANCH_SOLUTION and NODE_SOLUTION: one entry per BRANCH_LIST and NODE_LIST
// position; zero at load, kept from one read to the next except where READPNS
// clears them.
const BranchSolution& branch_solution(int32_t branch);
const NodeSolution& node_solution(int32_t node);
// An entry set as it is, and both tables zero again (tests).
void set_branch_solution(int32_t branch, const BranchSolution& entry);
void set_node_solution(int32_t node, const NodeSolution& entry);
void reset_solution_tables();
// Moves on whenever the tables may have changed (every read, every entry set),
// so that what was worked out from them can tell it is out of date.
uint32_t solution_generation();

// The pressure the engine writes for a well whose pressure it does not know.
constexpr float MISSING_PRESSURE = 20000.0f;

// Asked before the open of the solution file is tried again: true gives up
// at once (the engine never started).
using RetryStop = bool (*)();

// Reads the solution file at path for network 1..5 into the solution tables
// and the plot-case values; error 0 after a complete read, 1 when the file is
// missing, cannot be opened, a line or number cannot be read, or an "MI"
// record says the model failed.
void READPNS(TextView path, const int32_t& network, int32_t& error, RetryStop give_up = nullptr);

}  // namespace nx
