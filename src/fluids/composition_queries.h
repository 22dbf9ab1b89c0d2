// The composition manager's queries of a composition, made through a table
// that tests may replace to watch or shape the answers. Portable code.
#pragma once

#include <cstdint>

#include "fluids/mixreg.h"

namespace nx {

// Property numbers of the queries.
constexpr int32_t PROPERTY_MOLECULAR_WEIGHTS = 25;
constexpr int32_t PROPERTY_PURE_FLAGS = 30;
constexpr int32_t PROPERTY_MOLE_FRACTIONS = 32;
constexpr int32_t PROPERTY_COMPONENT_NAMES = 51;

struct CompositionQueries {
    void(MXRG_CALL* load)(int32_t* handle);
    void(MXRG_CALL* reals)(int32_t* handle, int32_t* property, double* values, int32_t* count);
    void(MXRG_CALL* strings)(int32_t* handle, int32_t* property, char* names, int32_t name_len, int32_t* count);
    void(MXRG_CALL* logicals)(int32_t* handle, int32_t* property, int8_t* flags, int32_t* count);
};

// The composition manager's own calls unless a test replaced them.
const CompositionQueries& composition_queries();
const CompositionQueries& composition_manager_queries();
// Tests: their own calls in place of the manager's; nullptr puts the manager's back.
void replace_composition_queries(const CompositionQueries* queries);

}  // namespace nx
