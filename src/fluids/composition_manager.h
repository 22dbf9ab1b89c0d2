// The composition manager's calls as the fluids code makes them: a table of the
// library's functions that tests may replace, to record the calls or to give
// chosen answers. Portable code.
#pragma once

#include "fluids/mixreg.h"

namespace nx {

// Property numbers of the queries.
constexpr int32_t PROPERTY_MOLECULAR_WEIGHTS = 25;
constexpr int32_t PROPERTY_PURE_FLAGS = 30;
constexpr int32_t PROPERTY_MOLE_FRACTIONS = 32;
constexpr int32_t PROPERTY_COMPONENT_NAMES = 51;
constexpr int32_t PROPERTY_COMPONENT_COUNT = 64;
constexpr int32_t PROPERTY_KIND = 67;

struct CompositionManagerCalls {
    decltype(&MXRG_LOAD) load;
    decltype(&MXRG_GET_COMP_REALS_8) get_reals;
    decltype(&MXRG_GET_COMP_STRINGS) get_strings;
    decltype(&MXRG_GET_COMP_LOGS_1) get_flags;
    decltype(&MXRG_GETCOMPA) get_definition;
    decltype(&MXRG_GET_COMP_INT) get_integer;
    decltype(&MXRG_DEFCOMPB) define;
    decltype(&MXRG_PVTFILE) write_pvt_file;
};

// The calls in force: the composition manager's own unless a test put others.
const CompositionManagerCalls& composition_manager();
const CompositionManagerCalls& native_composition_manager();
void set_composition_manager(const CompositionManagerCalls& calls);
void reset_composition_manager();
// Moves on whenever the calls in force change.
uint32_t composition_manager_generation();

}  // namespace nx
