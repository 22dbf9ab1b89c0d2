// The composition manager's calls through a replaceable table. Portable code.
#include "fluids/composition_manager.h"

namespace nx {

namespace {

const CompositionManagerCalls NATIVE_CALLS = {
    MXRG_LOAD,     MXRG_GET_COMP_REALS_8, MXRG_GET_COMP_STRINGS, MXRG_GET_COMP_LOGS_1,
    MXRG_GETCOMPA, MXRG_GET_COMP_INT,     MXRG_DEFCOMPB,         MXRG_PVTFILE,
};

// A copy of the table, so a caller of set_composition_manager need not keep its own alive;
// references handed out earlier see the new calls.
CompositionManagerCalls calls_in_force = NATIVE_CALLS;
// Starts at 1 against the composition table's manager_seen of 0, so a table never yet cleared is
// cleared at its first lookup.
uint32_t calls_generation = 1;

}  // namespace

const CompositionManagerCalls& composition_manager() { return calls_in_force; }
const CompositionManagerCalls& native_composition_manager() { return NATIVE_CALLS; }
void set_composition_manager(const CompositionManagerCalls& calls) {
    calls_in_force = calls;
    // Without this step tap_composition would go on giving entries fetched through the former
    // calls.
    ++calls_generation;
}
void reset_composition_manager() {
    calls_in_force = NATIVE_CALLS;
    ++calls_generation;
}
uint32_t composition_manager_generation() { return calls_generation; }

}  // namespace nx
