// Small networks for tests: one of the scanner's lists replaced by entries of
// the given names (model 1), the other two kept.
#pragma once

#include <cstring>
#include <initializer_list>

#include "model/scanner.h"

namespace nx::test {

namespace detail {

template <typename Entry>
void copy_list(const NetworkList<Entry>& from, NetworkList<Entry>& to) {
    to.count = from.count;
    for (int32_t k = 1; k <= from.count; ++k) to.at(k) = from.at(k);
}

inline Name name_of(const char* text) { return Name(TextView(text, int32_t(std::strlen(text)))); }

}  // namespace detail

// Which list to replace; the others are put back as they were.
enum class ListKind { wells, branches, nodes };

inline void replace_list(ListKind kind, std::initializer_list<const char*> names) {
    static NetworkList<WellEntry> wells;
    static NetworkList<BranchEntry> branches;
    static NetworkList<NodeEntry> nodes;
    detail::copy_list(well_list(), wells);
    detail::copy_list(branch_list(), branches);
    detail::copy_list(node_list(), nodes);
    clear_network_lists();
    if (kind != ListKind::wells)
        for (int32_t k = 1; k <= wells.count; ++k) add_well(wells.at(k));
    if (kind != ListKind::branches)
        for (int32_t k = 1; k <= branches.count; ++k) add_branch(branches.at(k));
    if (kind != ListKind::nodes)
        for (int32_t k = 1; k <= nodes.count; ++k) add_node(nodes.at(k));
    for (const char* name : names) {
        switch (kind) {
            case ListKind::wells: add_well({detail::name_of(name), WELL_KIND_SOURCE, 1, Name()}); break;
            case ListKind::branches: add_branch({detail::name_of(name), 1, 0, 0}); break;
            case ListKind::nodes: add_node({detail::name_of(name), 1}); break;
        }
    }
}

}  // namespace nx::test
