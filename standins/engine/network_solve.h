// The stand-in engine's solve of a gathering (tree) network: source rates summed
// toward the sinks, pressures from each sink upward, temperatures falling along
// each branch. Portable code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "network_model.h"

namespace oxr {

// What flows through a branch or a node: rates at standard conditions, the
// mass rate, and the fluid's properties as rate-weighted sums.
struct Stream {
    double gas = 0.0, oil = 0.0, water = 0.0;  // sm3/s
    double mass = 0.0;                         // kg/s
    double gravity_by_gas = 0.0;               // sum of gas gravity x gas rate
    double oil_density_by_oil = 0.0;           // kg/m3 x sm3/s
    double water_density_by_water = 0.0;
    double co2_by_gas = 0.0, h2s_by_gas = 0.0, n2_by_gas = 0.0;
    double heat = 0.0;  // sum of mass rate x source temperature, kg/s x C
    // Plain sums over the sources, for properties whose rate weight is zero.
    int sources = 0;
    double gravity_sum = 0.0, oil_density_sum = 0.0, water_density_sum = 0.0;
    std::map<int32_t, double> mass_by_handle;
    int32_t first_handle = 0;

    void add(const Stream& other);
    double gas_gravity() const;
    double oil_density() const;
    double water_density() const;
    double co2() const { return gas > 0.0 ? co2_by_gas / gas : 0.0; }
    double h2s() const { return gas > 0.0 ? h2s_by_gas / gas : 0.0; }
    double n2() const { return gas > 0.0 ? n2_by_gas / gas : 0.0; }
    // Share of the mass that is gas: the gas cools as it expands, the liquid hardly.
    double gas_mass_fraction() const;
    // The mass-weighted temperature of the sources it comes from, C; the fallback when nothing flows.
    double source_temperature(double fallback) const { return mass > 0.0 ? heat / mass : fallback; }
    // The composition carrying most of the mass, and its share of the mass.
    int32_t handle(double& share) const;
};

struct BranchResult {
    Stream stream;
    double inlet_pressure = 0.0;      // Pa, at the start node (compressor suction)
    double discharge_pressure = 0.0;  // Pa, where the pipe begins
    double outlet_pressure = 0.0;     // Pa, at the end node
    double inlet_temperature = 0.0;   // C
    double outlet_temperature = 0.0;  // C
    double compressor_power = 0.0;    // W
};

struct NodeResult {
    double pressure = 0.0;  // Pa
    Stream through;         // leaving the node; arriving, for a sink
    double temperature = 0.0;
};

struct Solution {
    bool solved = false;
    std::vector<std::string> reasons;  // why the solve failed
    std::vector<BranchResult> branches;
    std::vector<NodeResult> nodes;
};

// Fluid constants of the engine.
constexpr double DEFAULT_SOURCE_TEMPERATURE = 60.0;  // C
constexpr double DEFAULT_SINK_PRESSURE = 101325.0;   // Pa
constexpr double DEFAULT_WATER_DENSITY = 1020.0;     // kg/m3
constexpr double JOULE_THOMSON = 3.0e-6;             // K per Pa of pipe pressure drop, for gas
constexpr double GAS_HEAT_CAPACITY = 2200.0;         // J/(kg K), for compressor power
constexpr double GAS_HEAT_RATIO = 1.3;
constexpr double COMPRESSOR_EFFICIENCY = 0.75;

Solution solve(const Network& network, EngineLog& log);

}  // namespace oxr
