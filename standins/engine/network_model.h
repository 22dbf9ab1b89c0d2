// The stand-in engine's network: wells, branches and nodes as read from the
// network model text file, the per-branch keyword files and the PVT tables.
// Portable code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fluid_catalogue.h"

namespace oxr {

class EngineLog;

struct Well {
    std::string name;
    bool source = true;  // a sink otherwise
    // From the model's own keywords and the coupling's lines (the later line wins).
    std::optional<double> pressure;     // Pa
    std::optional<double> temperature;  // C
    std::optional<double> gas;          // sm3/s
    std::optional<double> oil;          // sm3/s
    std::optional<double> water;        // sm3/s
    std::optional<double> mass;         // kg/s
    std::optional<int32_t> fluid;       // composition handle
    std::string pvt_path;
    // From the keyword file of the branch that serves the well.
    std::optional<double> water_cut;      // %
    std::optional<double> gor;            // sm3/sm3
    std::optional<double> oil_density;    // kg/m3
    std::optional<double> gas_gravity;    // air = 1
    std::optional<double> water_gravity;  // water = 1
    std::optional<double> co2, h2s, n2;   // contents of the gas by volume, fractions
    // From the PVT table named by the coupling.
    int32_t pvt_handle = 0;
    double pvt_gravity = 0.0;
    std::vector<standin::Component> pvt_components;
};

struct Branch {
    std::string name;
    std::string start, end;     // node names
    double resistance = 5.0e4;  // Pa per (kg/s)^2
    double compressor = 0.0;    // pressure ratio; 0 for none
    double ambient = 10.0;      // C
    double cooling = 1.0;       // the gap to ambient shrinks by exp(-cooling) over the branch
    double length = 1000.0;     // m, for the profile's distances and a physical pipe
    // A physical pipe when a diameter is given (resistance is then not used).
    double diameter = 0.0;      // m, inside; 0 for none
    double roughness = 4.5e-5;  // m, absolute (commercial steel)
    double elevation = 0.0;     // m, outlet above inlet
};

struct Network {
    std::string model_path;
    std::string directory;  // of the model file, with its separator
    std::vector<Well> wells;
    std::vector<Branch> branches;
    std::vector<std::string> nodes;  // in order of first appearance
    // Bad input: each makes the solve fail, with its line in the log.
    std::vector<std::string> problems;
};

// Reads the model file, the keyword file of every branch and the PVT tables the
// coupling names. Whatever is wrong goes to problems; notes go to the log.
Network read_network(const std::string& model_path, EngineLog& log);

// Index of a well, branch or node by name (16 characters, ignoring case), or -1.
int find_well(const Network& network, const std::string& name);
int find_branch(const Network& network, const std::string& name);
int find_node(const Network& network, const std::string& name);

}  // namespace oxr
