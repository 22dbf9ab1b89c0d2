// COMPONENT_TABLE, the molecular weights of named pure components, and the
// molecular weights of a composition's components. Portable code.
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
    int32_t count;                                           // n, at most 50 once read
    char names[COMPONENT_CAPACITY][COMPONENT_NAME_LENGTH];  // blank-padded
    int8_t pure[COMPONENT_CAPACITY];                         // true: a named pure component
    double weights[COMPONENT_CAPACITY];                      // the manager's molecular weights

    TextView name(int32_t i) const { return TextView(names[i], COMPONENT_NAME_LENGTH); }
};

// The single-precision weight of the COMPONENT_TABLE entry named exactly so
// (case significant, trailing blanks ignored); false when none is.
bool pure_component_weight(TextView name, float& weight);

// M(1..n) of a component list: the table's weight for a pure component whose
// name the table knows, the manager's weight for any other; a pure component
// the table does not know takes the weight before it (the manager's own weight
// for the first).
void molecular_weights(const ComponentList& list, double (&weights)[COMPONENT_CAPACITY]);

// The count as the callers use it: 0 to 50.
int32_t usable_count(int32_t count);

}  // namespace nx
