// The stand-in engine's physical pipe: the pressure a branch needs at its
// discharge to move a stream through a pipe of given diameter, length,
// roughness and elevation change to its outlet pressure. Portable code.
#pragma once

namespace oxr {

struct Pipe {
    double diameter;   // m, inside
    double length;     // m
    double roughness;  // m, absolute
    double elevation;  // m, outlet above inlet (negative downhill)
};

// What flows, at standard conditions, and the temperature it flows at.
struct PipeStream {
    double mass;           // kg/s
    double gas;            // sm3/s
    double liquid;         // sm3/s, oil and water, which keep their standard volume
    double gas_gravity;    // air = 1
    double temperature_k;  // K
};

// Fluid constants of the pipe relations.
constexpr double GRAVITY = 9.80665;           // m/s2
constexpr double GAS_CONSTANT = 8.314462618;  // J/(mol K)
constexpr double GAS_VISCOSITY = 1.2e-5;      // Pa s, a natural gas at line conditions
constexpr double LIQUID_VISCOSITY = 1.0e-3;   // Pa s, oil and water alike
constexpr double DEFAULT_ROUGHNESS = 4.5e-5;  // m, commercial steel
constexpr double LAMINAR_REYNOLDS = 2300.0;   // below it f = 64 / Re
constexpr int MIXTURE_SEGMENTS = 20;          // the mixture's pipe is marched in as many pieces

// Darcy friction factor: 64 / Re below LAMINAR_REYNOLDS, else Haaland's
// explicit form of Colebrook-White, 1/sqrt(f) = -1.8 log10((e/D/3.7)^1.11 + 6.9/Re).
double friction_factor(double reynolds, double relative_roughness);

// A gas line (no liquid): the squared-pressure relation of steady isothermal
// flow with the compressibility factor at the mean pressure,
//   p1^2 = e^s p2^2 + f m^2 Z R T L / (D A^2 M) x (e^s - 1) / s,  s = 2 g M dz / (Z R T),
// (the second term's factor is 1 for a level pipe). M is the gas's molar mass,
// A the pipe's cross-section; the mean pressure (p1 + p2) / 2 is iterated.
double gas_line_inlet_pressure(const Pipe& pipe, const PipeStream& stream, double outlet_pressure);

// A liquid or a gas-liquid mixture (no slip): each piece of the pipe, from the
// outlet up, loses f (dL / D) rho v^2 / 2 to friction and rho g dz to the head,
// with the mixture's density and velocity at the piece's mean pressure (gas
// volume from its Z factor, liquids at their standard volume) and a viscosity
// weighted by the liquid's share of the volume.
double mixture_line_inlet_pressure(const Pipe& pipe, const PipeStream& stream, double outlet_pressure);

// The one of the two that fits the stream; the outlet pressure when nothing flows.
double pipe_inlet_pressure(const Pipe& pipe, const PipeStream& stream, double outlet_pressure);

}  // namespace oxr
