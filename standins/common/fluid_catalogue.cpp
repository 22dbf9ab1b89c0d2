// The stand-ins' fluid catalogue and equation of state. Portable code.
#include "fluid_catalogue.h"

#include <algorithm>
#include <cmath>

namespace standin {

const std::vector<Fluid>& catalogue() {
    // Pure components carry the coupling's own component names and weights.
    static const std::vector<Fluid> fluids = {
        {LEAN_GAS,
         "LEAN GAS",
         {{"Nitrogen", 0.010, 28.0134, true},
          {"Carbon Dioxide", 0.005, 44.0099, true},
          {"Methane", 0.915, 16.0427, true},
          {"Ethane", 0.045, 30.0696, true},
          {"Propane", 0.015, 44.0965, true},
          {"Isobutane", 0.004, 58.1234, true},
          {"Butane", 0.006, 58.1234, true}},
         750.0,
         0.0},
        {SOUR_GAS,
         "SOUR GAS",
         {{"Nitrogen", 0.030, 28.0134, true},
          {"Carbon Dioxide", 0.080, 44.0099, true},
          {"H2S", 0.050, 34.0758, true},
          {"Methane", 0.780, 16.0427, true},
          {"Ethane", 0.040, 30.0696, true},
          {"Propane", 0.020, 44.0965, true}},
         750.0,
         0.0},
        {BLACK_OIL,
         "BLACK OIL",
         {{"Nitrogen", 0.005, 28.0134, true},
          {"Carbon Dioxide", 0.010, 44.0099, true},
          {"Methane", 0.350, 16.0427, true},
          {"Ethane", 0.070, 30.0696, true},
          {"Propane", 0.050, 44.0965, true},
          {"Butane", 0.040, 58.1234, true},
          {"Pentane", 0.030, 72.1503, true},
          {"Hexane", 0.035, 86.1772, true},
          {"C7-C19 fraction", 0.300, 180.0, false},
          {"C20+ fraction", 0.110, 420.0, false}},
         850.0,
         120.0},
    };
    return fluids;
}

const Fluid* catalogue_fluid(int32_t handle) {
    for (const Fluid& fluid : catalogue())
        if (fluid.handle == handle) return &fluid;
    return nullptr;
}

double molecular_weight(const std::vector<Component>& components) {
    double total = 0.0, weighted = 0.0;
    for (const Component& c : components) {
        total += c.mole_fraction;
        weighted += c.mole_fraction * c.molecular_weight;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

double gas_gravity(const std::vector<Component>& components) {
    double total = 0.0, weighted = 0.0;
    for (const Component& c : components) {
        if (c.molecular_weight >= 60.0) continue;
        total += c.mole_fraction;
        weighted += c.mole_fraction * c.molecular_weight;
    }
    return total > 0.0 ? weighted / total / AIR_MOLECULAR_WEIGHT : 0.65;
}

double mole_fraction_of(const std::vector<Component>& components, const std::string& name) {
    double total = 0.0, found = 0.0;
    for (const Component& c : components) {
        total += c.mole_fraction;
        if (c.name == name) found += c.mole_fraction;
    }
    return total > 0.0 ? found / total : 0.0;
}

namespace {
// The largest real root of z^3 + a z^2 + b z + c = 0.
double largest_cubic_root(double a, double b, double c) {
    double p = b - a * a / 3.0;
    double q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
    double discriminant = q * q / 4.0 + p * p * p / 27.0;
    double t;
    if (discriminant > 0.0) {
        double root = std::sqrt(discriminant);
        t = std::cbrt(-q / 2.0 + root) + std::cbrt(-q / 2.0 - root);
    } else if (p < 0.0) {
        double m = 2.0 * std::sqrt(-p / 3.0);
        double argument = std::clamp(3.0 * q / (p * m), -1.0, 1.0);
        t = m * std::cos(std::acos(argument) / 3.0);
    } else {
        t = 0.0;
    }
    return t - a / 3.0;
}
}  // namespace

double gas_z_factor(double pressure_pa, double temperature_k, double gravity) {
    if (!(pressure_pa > 0.0) || !(temperature_k > 0.0)) return 1.0;
    double g = std::clamp(gravity, 0.55, 2.0);
    // Pseudo-critical point of a natural gas from its gravity (field-unit correlation).
    double critical_temperature = (169.2 + 349.5 * g - 74.0 * g * g) / 1.8;         // K
    double critical_pressure = (756.8 - 131.0 * g - 3.6 * g * g) * 6894.757293168;  // Pa
    double reduced_t = temperature_k / critical_temperature;
    double reduced_p = pressure_pa / critical_pressure;
    double A = 0.42748 * reduced_p / std::pow(reduced_t, 2.5);
    double B = 0.08664 * reduced_p / reduced_t;
    double z = largest_cubic_root(-1.0, A - B - B * B, -A * B);
    return std::isfinite(z) && z > B ? z : 1.0;
}

double gas_density(double pressure_pa, double temperature_k, double gravity) {
    if (!(pressure_pa > 0.0) || !(temperature_k > 0.0)) return 0.0;
    const double gas_constant = 8.314462618;                      // J/(mol K)
    double molar_mass = gravity * AIR_MOLECULAR_WEIGHT / 1000.0;  // kg/mol
    return pressure_pa * molar_mass /
           (gas_z_factor(pressure_pa, temperature_k, gravity) * gas_constant * temperature_k);
}

}  // namespace standin
