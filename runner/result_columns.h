// The solved values of a tap as the runner names them: one column per value
// slot of NXGET, in its order, with its SI unit in the name.
#pragma once

namespace nxcouple {

constexpr int RESULT_VALUE_COUNT = 22;  // NXGET's slots 2 to 23
constexpr int COMPONENT_COUNT = 50;     // the fraction arrays of slots 24 and 25

constexpr const char* RESULT_COLUMNS[RESULT_VALUE_COUNT] = {
    "pressure_Pa",
    "temperature_K",
    "gas_rate_sm3_per_s",
    "oil_rate_sm3_per_s",
    "water_rate_sm3_per_s",
    "density_a_kg_per_m3",  // serves as the gas density
    "density_b_kg_per_m3",
    "density_c_kg_per_m3",
    "profile_gas_rate_m3_per_s",
    "liquid_rate_a_m3_per_s",
    "liquid_rate_b_m3_per_s",
    "density_d_kg_per_m3",
    "density_e_kg_per_m3",
    "density_f_kg_per_m3",
    "property_7",
    "co2_by_mass",
    "h2s_by_mass",
    "n2_by_mass",
    "co2_by_volume",
    "h2s_by_volume",
    "n2_by_volume",
    "mass_rate_kg_per_s",
};

// Positions in RESULT_COLUMNS of the values the runner reports on its own.
enum ResultValue {
    RESULT_PRESSURE = 0,
    RESULT_TEMPERATURE = 1,
    RESULT_GAS_RATE = 2,
    RESULT_OIL_RATE = 3,
    RESULT_WATER_RATE = 4,
    RESULT_MASS_RATE = 21,
};

// NXGET's value for a node's temperature and mass rate, which the solution has
// not: the results leave those cells empty.
constexpr double NO_NODE_VALUE = -999.0;

// The column of NXCOMP's answer, written on branch inlet rows.
constexpr char COMPRESSOR_POWER_COLUMN[] = "compressor_power_W";

}  // namespace nxcouple
