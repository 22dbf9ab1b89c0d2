// The stand-in engine's solution and profile files. Portable code.
#include "solution_files.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine_log.h"
#include "fluid_catalogue.h"
#include "standin_text.h"

namespace oxr {

namespace {

// Field units, with the coupling's own conversion constants.
double psia(double pa) { return pa * 14.5038 / 100000.0; }
// For temperature levels only. A difference must be taken between two converted values, so that
// the 32 cancels, as profile_point does.
double fahrenheit(double c) { return c * 1.8 + 32.0; }
// 1 sm3/s becomes 86400 x 35.315 = 3,051,216 scf/d.
double scf_per_day(double sm3_per_s) { return sm3_per_s * 86400.0 * 35.315; }
double bbl_per_day(double sm3_per_s) { return sm3_per_s * 86400.0 * 6.29; }
double lb_per_s(double kg_per_s) { return kg_per_s * 2.2; }
double lb_per_ft3(double kg_per_m3) { return kg_per_m3 / 16.018463; }
double horsepower(double watts) { return watts * 1.341 / 1000.0; }
// Line-condition rates as the profile file carries them.
double mmcf_per_day(double m3_per_s) { return m3_per_s / (11.574074 * 0.028316846); }
// The barrel factor here is 1 / 0.1589 = 6.2933, not the 6.29 of bbl_per_day, so a liquid's line
// rate comes out about 0.05% above its standard rate although its volume is taken as unchanged.
double line_bbl_per_day(double m3_per_s) { return m3_per_s * 86400.0 / 0.1589; }

// Must equal both the number of entries in COLUMN_TITLES and the number of values profile_point
// returns, because write_profile indexes both up to this count.
constexpr int PROFILE_COLUMNS = 26;
// Points lie at x = 0, 0.25, 0.5, 0.75 and 1. At least two are needed, since the spacing divides
// by the count less one.
constexpr int PROFILE_POINTS = 5;
constexpr int VALUES_PER_LINE = 7;

// A name as one token: quoted when it holds a blank.
std::string name_token(const std::string& name) {
    return name.find_first_of(" \t") == std::string::npos ? name : "\"" + name + "\"";
}

std::string real(double v) { return standin::format_real(v); }

// Opens a text file for writing (the platform's line ends).
std::FILE* create_text_file(const std::string& path) { return std::fopen(path.c_str(), "w"); }

bool finish(std::FILE* file) {
    // The error flag has to be read before the close, which ends the stream's life. The close
    // comes first in the return so that it runs even after a failed write, and its own result
    // counts because buffered text may reach the disk only then.
    bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

// Writes the lines to a temporary file and moves it over the path.
bool publish(const std::string& path, const std::vector<std::string>& lines) {
    // The temporary file sits beside the target, so the rename stays within one directory.
    std::string temporary = path + ".tmp";
    std::FILE* file = create_text_file(temporary);
    if (file == nullptr) return false;
    for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
    // Returning here leaves an earlier file at the path untouched.
    if (!finish(file)) return false;
    std::error_code error;
    // A missing old file is no failure: the rename sets the same error code afresh, and only its
    // outcome is returned.
    std::filesystem::remove(path, error);
    std::filesystem::rename(temporary, path, error);
    return !error;
}

// "G" rates (gas in millions) when there is gas, else "L" rates: type, q, r, w.
std::string rates(const Stream& s) {
    double gas = scf_per_day(s.gas), oil = bbl_per_day(s.oil), water = bbl_per_day(s.water);
    double liquid = oil + water;
    // Water as a percentage of the liquid, with 0 for a dry stream instead of a division by zero.
    double cut = liquid > 0.0 ? 100.0 * water / liquid : 0.0;
    if (gas > 0.0) {
        // The second number is liquid per million scf of gas. With 2,000,000 scf/d of gas, 75
        // bbl/d of oil and 25 bbl/d of water, q is 2, the ratio 50 and the cut 25.
        double q = gas / 1.0e6;
        return "G " + real(q) + " " + real(liquid / q) + " " + real(cut);
    }
    return "L " + real(liquid) + " 0 " + real(cut);
}

std::string side_name(bool inlet) { return inlet ? "BRIN" : "BROUT"; }

}  // namespace

// Expects solution.nodes and solution.branches to run parallel to the network's lists, as they are
// read by the same index. The header says SOLVED T without consulting solution.solved;
// write_failed_solution makes the record for a failed solve. The lines are gathered in memory and
// published together, and the result is false if that fails.
bool write_solution(const std::string& path, const Network& network, const Solution& solution) {
    std::vector<std::string> lines;
    lines.push_back(
        "* OXR stand-in network solution. Field units: psia, degF, scf/d (G rates in MMscf/d), bbl/d, lb/s, "
        "lb/ft3, hp");
    lines.push_back("PNSA MI NETWORK " + std::to_string(network.branches.size()) + " SOLVED T");
    for (const Well& w : network.wells) {
        int node = find_node(network, w.name);
        if (node < 0) {
            // A sink on no branch: its own pressure, nothing flowing.
            lines.push_back("PNSA BI " + name_token(w.name) + " SINK " +
                            real(psia(w.pressure.value_or(DEFAULT_SINK_PRESSURE))) + " G 0 0 0");
            continue;
        }
        const NodeResult& r = solution.nodes[node];
        lines.push_back("PNSA BI " + name_token(w.name) + (w.source ? " SOURCE " : " SINK ") + real(psia(r.pressure)) +
                        " " + rates(r.through));
    }
    for (size_t i = 0; i < network.nodes.size(); ++i) {
        // Nodes that are wells already have their SOURCE or SINK record from the loop above.
        if (find_well(network, network.nodes[i]) >= 0) continue;
        const NodeResult& r = solution.nodes[i];
        lines.push_back("PNSA BI " + name_token(network.nodes[i]) + " NODE " + real(psia(r.pressure)) + " " +
                        rates(r.through));
    }
    for (size_t b = 0; b < network.branches.size(); ++b) {
        const Branch& branch = network.branches[b];
        const BranchResult& r = solution.branches[b];
        std::string name = name_token(branch.name);
        // Inlet comes before outlet in each record type. One stream serves both ends, so only
        // pressure and temperature differ between the two lines.
        for (bool inlet : {true, false}) {
            double p = inlet ? r.inlet_pressure : r.outlet_pressure;
            lines.push_back("PNSA BI " + name + " " + side_name(inlet) + " " + real(psia(p)) + " " + rates(r.stream));
        }
        for (bool inlet : {true, false})
            lines.push_back("PNSA BMAS+TMP " + name + " " + side_name(inlet) + " " + real(lb_per_s(r.stream.mass)) +
                            " " + real(fahrenheit(inlet ? r.inlet_temperature : r.outlet_temperature)));
        for (bool inlet : {true, false}) {
            double p = inlet ? r.inlet_pressure : r.outlet_pressure;
            // Gravity times the density of air gives the gas density at standard conditions, which
            // is why it is the same at both ends whatever the pressure.
            double gas_density = r.stream.gas_gravity() * standin::AIR_DENSITY;
            lines.push_back("PNSA FI1 " + name + " " + side_name(inlet) + " " + real(psia(p)) + " " +
                            real(lb_per_ft3(gas_density)) + " " + real(lb_per_ft3(r.stream.oil_density())) + " " +
                            real(lb_per_ft3(r.stream.water_density())) + " " + real(r.stream.h2s()) + " " +
                            real(r.stream.co2()) + " " + real(r.stream.n2()));
        }
        double share = 0.0;
        // The call fills share through its reference parameter, so it must come before the line is
        // built.
        int32_t handle = r.stream.handle(share);
        lines.push_back("PNSA BHANDLE " + name + " " + std::to_string(handle) + " " + real(share));
        // A branch without a compressor gets no power record at all, rather than one of zero.
        if (branch.compressor > 0.0)
            lines.push_back("PNSA BCOMPPOW " + name + " " + real(horsepower(r.compressor_power)));
    }
    return publish(path, lines);
}

bool write_failed_solution(const std::string& path) {
    // Publishing over the same path also removes an earlier solution, so its results cannot be
    // taken for this run's.
    return publish(path, {"* OXR stand-in network solution: the solve failed, see the engine's log",
                          "PNSA MI NETWORK 0 FAILED F"});
}

namespace {

// The order here is the order of the values in profile_point; a column added, dropped or moved in
// one must change in the other.
const char* const COLUMN_TITLES[PROFILE_COLUMNS] = {
    "POINT NUMBER",
    "DISTANCE FROM INLET FT",
    "ELEVATION FT",
    "PRESSURE PSIA",
    "TEMPERATURE DEGF",
    "GAS RATE AT STANDARD CONDITIONS MMSCF/D",
    "OIL RATE AT STANDARD CONDITIONS BBL/D",
    "WATER RATE AT STANDARD CONDITIONS BBL/D",
    "MASS RATE LB/S",
    "GAS Z FACTOR",
    "NO-SLIP LIQUID FRACTION",
    "PRESSURE DROP FROM INLET PSI",
    "TEMPERATURE DROP FROM INLET DEGF",
    "GAS GRAVITY AIR=1",
    "WATER CUT PERCENT",
    "GAS-OIL RATIO SCF/BBL",
    "LIQUID RATE AT STANDARD CONDITIONS BBL/D",
    "GAS RATE AT LINE CONDITIONS MMCF/D",
    "OIL RATE AT LINE CONDITIONS BBL/D",
    "GAS DENSITY LB/FT3",
    "OIL DENSITY LB/FT3",
    "WATER DENSITY LB/FT3",
    "WATER RATE AT LINE CONDITIONS BBL/D",
    "LIQUID DENSITY LB/FT3",
    "NO-SLIP MIXTURE DENSITY LB/FT3",
    "GAS DENSITY AT STANDARD CONDITIONS LB/FT3",
};

// The 26 values of one point along a branch, x from 0 (inlet) to 1 (outlet).
std::vector<double> profile_point(int index, double x, const Branch& branch, const BranchResult& r) {
    const Stream& s = r.stream;
    // The first point shows the compressor's suction side; from there on pressure falls linearly
    // from discharge to outlet. With suction 50, discharge 80 and outlet 60 bar, the five points
    // read 50, 75, 70, 65 and 60. The exact comparison works because the first x is 0 divided by a
    // whole number.
    double pressure =
        x == 0.0 ? r.inlet_pressure : r.discharge_pressure - (r.discharge_pressure - r.outlet_pressure) * x;
    // Exponential decay towards ambient, less the cooling of the expanding gas, which needs the
    // pressure computed above. From 60 C with ambient 20, cooling 0.5, a gas mass share of 0.5 and
    // a 2e6 Pa drop, the outlet is at 20 + 40 x 0.6065 - 3 = 41.3 C.
    double temperature = x == 0.0
                             ? r.inlet_temperature
                             : branch.ambient + (r.inlet_temperature - branch.ambient) * std::exp(-branch.cooling * x) -
                                   JOULE_THOMSON * s.gas_mass_fraction() * (r.discharge_pressure - pressure);
    double kelvin = temperature + 273.15;
    double gravity = s.gas_gravity();
    double z = standin::gas_z_factor(pressure, kelvin, gravity);
    double z_standard = standin::gas_z_factor(standin::STANDARD_PRESSURE, standin::STANDARD_TEMPERATURE, gravity);
    // The same expansion ratio as gas_expansion in pipe_flow.cpp, here applied to the rate at this
    // point's own pressure and temperature.
    double gas_line =
        s.gas * (standin::STANDARD_PRESSURE / pressure) * (kelvin / standin::STANDARD_TEMPERATURE) * (z / z_standard);
    double gas_density = standin::gas_density(pressure, kelvin, gravity);
    double oil_density = s.oil_density(), water_density = s.water_density();
    double liquid = s.oil + s.water;
    // Weighted by volume; without liquid the oil density stands in, which avoids 0 / 0.
    double liquid_density = liquid > 0.0 ? (oil_density * s.oil + water_density * s.water) / liquid : oil_density;
    double volume = gas_line + liquid;
    // No slip: the phases are weighted by their line volumes, liquids at their standard volume.
    // With nothing flowing it falls back to the gas density.
    double mixture_density =
        volume > 0.0 ? (gas_density * gas_line + oil_density * s.oil + water_density * s.water) / volume : gas_density;
    double oil_bbl = bbl_per_day(s.oil), water_bbl = bbl_per_day(s.water);
    // Both drops are measured from the branch inlet, not from the compressor discharge, so the
    // pressure drop turns negative past a compressor: in the 50 to 80 bar case the second point
    // shows the psi equivalent of 50 - 75 = -25 bar.
    return {
        double(index),
        x * branch.length * 3.28084,
        x * branch.elevation * 3.28084,
        psia(pressure),
        fahrenheit(temperature),
        scf_per_day(s.gas) / 1.0e6,
        oil_bbl,
        water_bbl,
        lb_per_s(s.mass),
        z,
        volume > 0.0 ? liquid / volume : 0.0,
        psia(r.inlet_pressure) - psia(pressure),
        fahrenheit(r.inlet_temperature) - fahrenheit(temperature),
        gravity,
        oil_bbl + water_bbl > 0.0 ? 100.0 * water_bbl / (oil_bbl + water_bbl) : 0.0,
        oil_bbl > 0.0 ? scf_per_day(s.gas) / oil_bbl : 0.0,
        oil_bbl + water_bbl,
        mmcf_per_day(gas_line),
        line_bbl_per_day(s.oil),
        lb_per_ft3(gas_density),
        lb_per_ft3(oil_density),
        lb_per_ft3(water_density),
        line_bbl_per_day(s.water),
        lb_per_ft3(liquid_density),
        lb_per_ft3(mixture_density),
        lb_per_ft3(gravity * standin::AIR_DENSITY),
    };
}

// False means that the file could not be opened, or that a write or the close failed.
bool write_profile(const std::string& path, const Branch& branch, const BranchResult& r) {
    std::FILE* file = create_text_file(path);
    if (file == nullptr) return false;
    std::fprintf(file, "OXR STAND-IN PROFILE FILE\n");
    std::fprintf(file, "BRANCH %s FROM %s TO %s\n", name_token(branch.name).c_str(), name_token(branch.start).c_str(),
                 name_token(branch.end).c_str());
    std::fprintf(file, "%d\n", PROFILE_COLUMNS);
    std::fprintf(file, "%d POINTS\n", PROFILE_POINTS);
    std::fprintf(file, "* PROFILE ALONG THE BRANCH FROM INLET TO OUTLET\n");
    std::fprintf(file, "*UNITS ENG\n");
    std::fprintf(file, "* PSIA, DEGF, MMSCF/D, BBL/D, LB/S, FT, LB/FT3\n");
    std::fprintf(file, "COLUMNS\n");
    for (int c = 0; c < PROFILE_COLUMNS; ++c) std::fprintf(file, "%3d %s\n", c + 1, COLUMN_TITLES[c]);
    for (int k = 0; k < PROFILE_POINTS; ++k) {
        // The cast comes before the division; whole-number division would give 0 for every point
        // but the last.
        std::vector<double> values = profile_point(k + 1, static_cast<double>(k) / (PROFILE_POINTS - 1), branch, r);
        for (int c = 0; c < PROFILE_COLUMNS; ++c) {
            // NaN and infinity are written as 0, and so are magnitudes below 1e-30, which also
            // keeps negative exponents at two digits.
            double v = std::isfinite(values[c]) && std::fabs(values[c]) >= 1e-30 ? values[c] : 0.0;
            // The 26 values of a point fill lines of 7, 7, 7 and 5; the second test ends the short
            // last line so that the next point starts on a new one.
            bool line_ends = (c + 1) % VALUES_PER_LINE == 0 || c + 1 == PROFILE_COLUMNS;
            std::fprintf(file, "%14.6E%s", v, line_ends ? "\n" : " ");
        }
    }
    return finish(file);
}

}  // namespace

// One branch's failure is logged and the rest still get their files. The return value counts the
// files completed, so it can be lower than the number of branches.
int write_profiles(const Network& network, const Solution& solution, EngineLog& log) {
    int written = 0;
    for (size_t b = 0; b < network.branches.size(); ++b) {
        const Branch& branch = network.branches[b];
        // The branch name becomes part of a path, so it is checked before the path is built.
        if (!standin::name_stays_in_directory(branch.name)) {
            log.line("branch " + branch.name + ": its name cannot name a profile file; none written");
            continue;
        }
        // The parts are joined as they are, so network.directory has to end with its own
        // separator.
        std::string path = network.directory + branch.name + ".PLC";
        if (write_profile(path, branch, solution.branches[b]))
            ++written;
        else
            log.line("cannot write the profile file " + path);
    }
    return written;
}

}  // namespace oxr
