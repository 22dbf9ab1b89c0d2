// What the stand-in engine writes for the coupling: the network solution file
// ("PNSA" records) and one profile file per branch, in field units. Portable code.
#pragma once

#include <string>

#include "network_model.h"
#include "network_solve.h"

namespace oxr {

// Writes the solution through a temporary file moved into place, so that a
// reader never sees half of it. False when it could not be written.
bool write_solution(const std::string& path, const Network& network, const Solution& solution);
// The solution of a failed solve: a failed-model record and no rates.
bool write_failed_solution(const std::string& path);
// Writes <model directory><branch>.PLC for every branch; returns how many were written.
int write_profiles(const Network& network, const Solution& solution, EngineLog& log);

}  // namespace oxr
