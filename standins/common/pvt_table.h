// The PVT table file of the stand-in composition manager: written by the
// composition manager for a composition and a pressure-temperature grid, read
// by the stand-in engine. Portable code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fluid_catalogue.h"

namespace standin {

struct PvtTable {
    int32_t handle = 0;
    std::string title;
    std::vector<Component> components;
    double gas_gravity = 0.0;
    std::vector<double> pressures;     // Pa
    std::vector<double> temperatures;  // K
    // Per grid point, pressures outer, temperatures inner.
    std::vector<double> z_factors;
    std::vector<double> densities;  // kg/m3
};

// Fills gravity, Z factors and densities of the table from its components and grid.
void tabulate(PvtTable& table);
// False when the file cannot be written.
bool write_pvt_table(const std::string& path, const PvtTable& table);
// False with a reason when the file is missing or does not follow the layout.
bool read_pvt_table(const std::string& path, PvtTable& table, std::string& reason);

}  // namespace standin
