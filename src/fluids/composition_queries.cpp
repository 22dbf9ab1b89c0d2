// The composition manager's queries. Portable code.
#include "fluids/composition_queries.h"

namespace nx {

namespace {

// Borrowed, not copied: a test's table must stay alive until nullptr or another table takes its
// place.
const CompositionQueries* replaced_queries = nullptr;

}  // namespace

const CompositionQueries& composition_manager_queries() {
    // Set up on the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static const CompositionQueries manager = {MXRG_LOAD, MXRG_GET_COMP_REALS_8, MXRG_GET_COMP_STRINGS,
                                               MXRG_GET_COMP_LOGS_1};
    return manager;
}

const CompositionQueries& composition_queries() {
    return replaced_queries != nullptr ? *replaced_queries : composition_manager_queries();
}

void replace_composition_queries(const CompositionQueries* queries) { replaced_queries = queries; }

}  // namespace nx
