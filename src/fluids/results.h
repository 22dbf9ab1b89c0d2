// NXGET: the solved state of one tap, in SI units. Portable code.
#pragma once

#include <cstdint>

namespace nx {

// The host's twenty-six argument slots, in order (SI units).
struct ResultArguments {
    const int32_t* tap_id;
    double* pressure;          // Pa
    double* temperature;       // K
    double* gas_rate;          // sm3/s
    double* oil_rate;          // sm3/s
    double* water_rate;        // sm3/s
    double* density_a;         // kg/m3; serves as the gas density
    double* density_b;         // kg/m3
    double* density_c;         // kg/m3
    double* profile_gas_rate;  // m3/s
    double* liquid_rate_a;     // m3/s
    double* liquid_rate_b;     // m3/s
    double* density_d;         // kg/m3
    double* density_e;         // kg/m3
    double* density_f;         // kg/m3
    double* property_7;        // as stored by the solution reader
    double* co2_by_mass;
    double* h2s_by_mass;
    double* n2_by_mass;
    double* co2_by_volume;
    double* h2s_by_volume;
    double* n2_by_volume;
    double* mass_rate;       // kg/s
    double* mass_fractions;  // 50 values
    double* mole_fractions;  // 50 values
    int32_t* status;
};

// The solved state of the tap the id names, converted to SI; status 0 done,
// 1 the id names nothing or a well has no connected branch.
void get_tap_state(const ResultArguments& slots);

}  // namespace nx
