// The compositions NXGET reports, asked of the composition manager once per
// calculation and kept in a fixed table: the solution names them by handle,
// and what a handle names does not change within a calculation. Portable code.
#pragma once

#include <cstdint>

#include "fluids/components.h"

namespace nx {

// The three contaminants the host hears of, by their component names.
enum class Contaminant { co2, h2s, n2 };
constexpr int32_t CONTAMINANT_COUNT = 3;

// What NXGET takes from one composition, worked out when it was fetched.
struct TapComposition {
    int32_t handle;
    bool loaded;  // fetched after MXRG_LOAD
    // The mole fractions the manager wrote, and which of the 50 it wrote.
    double mole_fractions[COMPONENT_CAPACITY];
    uint64_t written;
    // For each contaminant, the last component named so among the names'
    // count; -1 when none is.
    int8_t by_volume[CONTAMINANT_COUNT];
    // At least one component and one name that is not blank: the mass fractions
    // come from the composition (else from the gas density).
    bool composition_route;
    // The composition route: the molecular weights M(1..n) of the weights'
    // count, and the mass fractions and contaminants by mass from them when
    // every mole fraction they need was written (computed per call otherwise,
    // from the host's own values in the rest).
    int32_t weight_count;
    double weights[COMPONENT_CAPACITY];
    bool masses_known;
    bool has_masses;  // a total of 0 (or no number) gives none
    double mass_fractions[COMPONENT_CAPACITY];
    int8_t by_mass[CONTAMINANT_COUNT];
};

// The composition under handle, asked of the composition manager the first
// time this calculation that it is wanted: mole fractions and names, and, on
// the composition route, the pure-component flags and molecular weights.
// load: a well's or a node's composition, loaded before it is asked; a handle
// fetched without loading is fetched again when it is wanted loaded.
const TapComposition& tap_composition(int32_t handle, bool load);

// Every composition asked again on its next use: the manager may have changed
// what a handle names (a composition defined anew). Each calculation, and each
// change of the solution tables, forgets them too. Host thread only.
void forget_compositions();

}  // namespace nx
