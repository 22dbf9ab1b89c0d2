// The stand-in engine's physical pipe. Portable code.
#include "pipe_flow.h"

#include <algorithm>
#include <cmath>

#include "fluid_catalogue.h"

namespace oxr {

namespace {

constexpr double PI = 3.14159265358979323846;
// Fixed-point steps on the mean pressure, and when it has settled.
constexpr int MEAN_PRESSURE_STEPS = 100;
// Relative to the pressure itself: at 5e6 Pa the iteration stops once a step moves it by no more
// than 5e-4 Pa.
constexpr double SETTLED = 1e-10;

double area(const Pipe& pipe) { return PI * pipe.diameter * pipe.diameter / 4.0; }
double molar_mass(double gravity) { return gravity * standin::AIR_MOLECULAR_WEIGHT / 1000.0; }  // kg/mol

// Pressures never fall to nothing: the gas volume would be infinite.
double floored(double pressure) { return std::max(pressure, standin::STANDARD_PRESSURE); }

// Gas volume at line conditions per standard volume, as the profile counts it.
double gas_expansion(double pressure, double temperature_k, double gravity) {
    double z = standin::gas_z_factor(pressure, temperature_k, gravity);
    double z_standard = standin::gas_z_factor(standin::STANDARD_PRESSURE, standin::STANDARD_TEMPERATURE, gravity);
    // Real-gas law as a ratio to standard conditions, so it is 1 at standard pressure and
    // temperature. At ten times standard pressure, standard temperature and a Z ratio of 0.9, it
    // gives 0.1 x 1 x 0.9 = 0.09.
    return (standin::STANDARD_PRESSURE / pressure) * (temperature_k / standin::STANDARD_TEMPERATURE) * (z / z_standard);
}

// Pressure drop (inlet minus outlet) of one mixture piece at the mean pressure given.
double mixture_drop(const Pipe& pipe, const PipeStream& s, double mean_pressure, double piece_length,
                    double piece_rise) {
    double gas_volume = s.gas * gas_expansion(mean_pressure, s.temperature_k, s.gas_gravity);
    double volume = gas_volume + s.liquid;  // m3/s at line conditions
    double density = s.mass / volume;
    double velocity = volume / area(pipe);
    double liquid_share = s.liquid / volume;
    // A liquid share of 0.25 gives 0.25 x 1.0e-3 + 0.75 x 1.2e-5 = 2.59e-4 Pa s.
    double viscosity = liquid_share * LIQUID_VISCOSITY + (1.0 - liquid_share) * GAS_VISCOSITY;
    double reynolds = density * velocity * pipe.diameter / viscosity;
    double f = friction_factor(reynolds, pipe.roughness / pipe.diameter);
    // The friction term is never negative, but a downhill piece has a negative rise, so the whole
    // drop can be negative and the inlet then lies below the outlet pressure.
    return f * (piece_length / pipe.diameter) * density * velocity * velocity / 2.0 + density * GRAVITY * piece_rise;
}

}  // namespace

double friction_factor(double reynolds, double relative_roughness) {
    // The negated test also catches NaN; a factor of 0 means no friction.
    if (!(reynolds > 0.0)) return 0.0;
    if (reynolds < LAMINAR_REYNOLDS) return 64.0 / reynolds;
    // For a smooth pipe at Re = 1e5, x = 6.9e-5, the inverse root is 7.49 and f is about 0.0178.
    // The factor jumps at LAMINAR_REYNOLDS, from about 0.028 to 0.0485 when smooth.
    double x = std::pow(relative_roughness / 3.7, 1.11) + 6.9 / reynolds;
    double inverse_root = -1.8 * std::log10(x);
    return 1.0 / (inverse_root * inverse_root);
}

double gas_line_inlet_pressure(const Pipe& pipe, const PipeStream& s, double outlet_pressure) {
    double m = molar_mass(s.gas_gravity), t = s.temperature_k, a = area(pipe);
    // Written with the mass rate, density x velocity is mass / area, so neither the Reynolds
    // number nor f depends on pressure and both stay outside the loop.
    double reynolds = s.mass * pipe.diameter / (a * GAS_VISCOSITY);
    double f = friction_factor(reynolds, pipe.roughness / pipe.diameter);
    double inlet = outlet_pressure;
    for (int step = 0; step < MEAN_PRESSURE_STEPS; ++step) {
        double z = standin::gas_z_factor(0.5 * (inlet + outlet_pressure), t, s.gas_gravity);
        double friction = f * s.mass * s.mass * z * GAS_CONSTANT * t * pipe.length / (pipe.diameter * a * a * m);
        double head = 2.0 * GRAVITY * m * pipe.elevation / (z * GAS_CONSTANT * t);
        double rise = std::exp(head);
        // For a level pipe (e^s - 1) / s would be 0 / 0, so its limit of 1 is used.
        double spread = std::fabs(head) > 1e-12 ? (rise - 1.0) / head : 1.0;
        double next = std::sqrt(std::max(rise * outlet_pressure * outlet_pressure + friction * spread, 0.0));
        next = floored(next);
        bool settled = std::fabs(next - inlet) <= SETTLED * next;
        inlet = next;
        if (settled) break;
    }
    return inlet;
}

double mixture_line_inlet_pressure(const Pipe& pipe, const PipeStream& s, double outlet_pressure) {
    // Elevation is spread evenly, so each piece has the same slope.
    double piece_length = pipe.length / MIXTURE_SEGMENTS, piece_rise = pipe.elevation / MIXTURE_SEGMENTS;
    double pressure = outlet_pressure;
    for (int piece = 0; piece < MIXTURE_SEGMENTS; ++piece) {
        double inlet = pressure;
        for (int step = 0; step < MEAN_PRESSURE_STEPS; ++step) {
            double mean = floored(0.5 * (inlet + pressure));
            double next = floored(pressure + mixture_drop(pipe, s, mean, piece_length, piece_rise));
            bool settled = std::fabs(next - inlet) <= SETTLED * next;
            inlet = next;
            if (settled) break;
        }
        // The march runs against the flow: this piece's inlet is the outlet of the next piece
        // upstream.
        pressure = inlet;
    }
    return pressure;
}

double pipe_inlet_pressure(const Pipe& pipe, const PipeStream& stream, double outlet_pressure) {
    // Guards the divisions by volume and mass further down; the negated comparisons send NaN here
    // too.
    if (!(stream.mass > 0.0) || !(stream.gas + stream.liquid > 0.0)) return outlet_pressure;
    if (stream.liquid > 0.0) return mixture_line_inlet_pressure(pipe, stream, outlet_pressure);
    return gas_line_inlet_pressure(pipe, stream, outlet_pressure);
}

}  // namespace oxr
