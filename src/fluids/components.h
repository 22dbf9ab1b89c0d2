// COMPONENT_TABLE, the molecular weights of named pure components; a
// composition's component list as the composition manager gives it, and its
// mole fractions turned into mass fractions. Shared by NXSET and NXGET.
// Portable code.
#pragma once

#include <cstdint>

#include "fluids/mixreg.h"
#include "util/text.h"

namespace nx {

constexpr int32_t COMPONENT_CAPACITY = MXRG_MAX_COMPONENTS;
constexpr int32_t COMPONENT_TABLE_SIZE = 49;
constexpr int32_t COMPONENT_NAME_LENGTH = MXRG_NAME_LENGTH;

// The component list of a composition as the composition manager gives it.
struct ComponentList {
    int32_t count;                                          // n, at most 50 once read
    char names[COMPONENT_CAPACITY][COMPONENT_NAME_LENGTH];  // blank-padded
    int8_t pure[COMPONENT_CAPACITY];                        // true: a named pure component
    double weights[COMPONENT_CAPACITY];                     // the manager's molecular weights

    TextView name(int32_t i) const { return TextView(names[i], COMPONENT_NAME_LENGTH); }
};

// The single-precision weight of the COMPONENT_TABLE entry named exactly so
// (case significant, trailing blanks ignored); false when none is.
bool pure_component_weight(TextView name, float& weight);

// M(1..n) of a component list: the table's weight for a pure component whose
// name the table knows, the manager's weight for any other; a pure component
// the table does not know takes the weight before it (the manager's own weight
// for the first). Returns n, the list's count within the table's capacity.
int32_t molecular_weights(const ComponentList& list, double (&weights)[COMPONENT_CAPACITY]);

// The count as the callers use it: 0 to 50.
int32_t usable_count(int32_t count);

// The component list of the composition under handle, in two queries that each
// caller makes in its own order: the pure-component flags and the manager's
// molecular weights (properties 30 and 25), and the names (property 51). The
// list's count is the one the query's last call gives.
void read_component_weights(int32_t handle, ComponentList& list);
void read_component_names(int32_t handle, ComponentList& list);

// masses (i) := M(i) x moles (i) / the sum of those products, for the
// components of the list. A sum of 0, or one that is no finite number, gives
// no mass fractions: masses stay as they were, and the answer is false.
bool mole_to_mass(const ComponentList& list, const double* moles, double* masses);
// The same for n components of the weights M(1..n) given.
bool mole_to_mass(const double* weights, int32_t n, const double* moles, double* masses);

}  // namespace nx
