// NXSET: the host's boundary conditions for a source well, turned into
// keyword lines for the engine. Portable code.
#pragma once

#include <cstdint>

namespace nx {

// The host's twenty argument slots, in order (SI units).
struct BoundaryArguments {
    const int32_t* tap_id;
    const double* pressure;       // Pa
    const double* temperature;    // K
    double* gas_rate;             // sm3/s, in/out
    double* oil_rate;             // sm3/s, in/out
    double* water_rate;           // sm3/s, in/out
    double* gas_density;          // kg/m3 at standard conditions, in/out
    const double* oil_density;    // dead oil, kg/m3
    const double* water_density;  // kg/m3
    const double* unused;         // accepted and never read
    const double* co2_by_mass;
    const double* h2s_by_mass;
    const double* n2_by_mass;
    double* co2_by_volume;         // in/out
    double* h2s_by_volume;         // in/out
    double* n2_by_volume;          // in/out
    double* mass_rate;             // kg/s, in/out
    const double* mole_fractions;  // 50 values
    double* mass_fractions;        // 50 values, in/out
    int32_t* status;
};

// Turns each non-zero value of a source well into a keyword line for the next
// calculation: lines about the well to the model-file queue, the others to the
// keyword queue of the well's branch. Status 0 done, 1 the tap names nothing,
// a host value cannot be written, or the well's connected branch is missing
// where a step needs it.
void set_boundary_conditions(const BoundaryArguments& slots);

}  // namespace nx
