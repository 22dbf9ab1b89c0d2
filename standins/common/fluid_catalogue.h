// The stand-ins' fluids: the built-in catalogue that the composition manager
// serves under fixed handles and that the network engine names in its solution,
// and the simple equation of state both use. Portable code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct Component {
    std::string name;
    double mole_fraction;
    double molecular_weight;  // g/mol
    bool pure;                // a named pure component; false for a pseudo-component
};

struct Fluid {
    int32_t handle;
    std::string title;
    std::vector<Component> components;
    // What the engine takes from a catalogue fluid when the coupling gives nothing else.
    double oil_density;  // kg/m3 at standard conditions
    double gor;          // sm3 gas per sm3 oil; 0 for a gas without liquid
};

// Handles of the catalogue. Compositions defined later get handles from
// FIRST_DEFINED_HANDLE on, so the two never meet.
constexpr int32_t LEAN_GAS = 1;
constexpr int32_t SOUR_GAS = 2;
constexpr int32_t BLACK_OIL = 3;
constexpr int32_t FIRST_DEFINED_HANDLE = 101;

const std::vector<Fluid>& catalogue();
// The catalogue fluid of a handle, or nullptr.
const Fluid* catalogue_fluid(int32_t handle);

// Standard conditions: 101325 Pa and 15 C.
constexpr double STANDARD_PRESSURE = 101325.0;
constexpr double STANDARD_TEMPERATURE = 288.15;
constexpr double AIR_MOLECULAR_WEIGHT = 28.97;
// Air density at standard conditions, kg/m3, as the coupling counts gas gravity.
constexpr double AIR_DENSITY = 1.2232;

// Mixture molecular weight (mole-fraction weighted, fractions normalised).
double molecular_weight(const std::vector<Component>& components);
// Gas gravity of a composition: the mean molecular weight of its components
// lighter than 60 g/mol (the gas a separator would give) over that of air;
// 0.65 when it has none.
double gas_gravity(const std::vector<Component>& components);
// Mole fraction of the named component ("Carbon Dioxide", "H2S", "Nitrogen"), 0 when absent.
double mole_fraction_of(const std::vector<Component>& components, const std::string& name);

// Compressibility factor of a gas of the given gravity from the Redlich-Kwong
// equation (pseudo-critical point from the gravity), vapour root.
double gas_z_factor(double pressure_pa, double temperature_k, double gravity);
// Gas density, kg/m3: p M / (Z R T).
double gas_density(double pressure_pa, double temperature_k, double gravity);

}  // namespace standin
