// The closing steps of NXSET: a source well's fluid given as component
// fractions, turned into mass fractions for the host or into a PVT table file
// and the model line that names it. Portable code.
#pragma once

#include <cstdint>

#include "fluids/well_lines.h"

namespace nx {

// The PVT table's file path field.
constexpr int32_t PVT_PATH_LENGTH = 250;
// The PVT grid: 20 pressures (Pa) by 20 temperatures (K).
constexpr int32_t PVT_GRID_POINTS = 20;
extern const float PVT_PRESSURES[PVT_GRID_POINTS];
extern const float PVT_TEMPERATURES[PVT_GRID_POINTS];

// For the source well of lines: mole fractions (NXSET's slot 18) given become
// mass fractions (slot 19) with the component list of the composition the
// connected branch carries; mass fractions given (slot 19 on entry) define a
// composition and its PVT table file, and a model-file line names that file.
// Both arrays hold 50 values. Returns the status the call ends with: 1 when a
// step needed the connected branch and the well has none, else 0.
int32_t compose_well_fluid(WellLines& lines, const double* mole_fractions, double* mass_fractions);

}  // namespace nx
