// The network model scanner and the lists it fills: WELL_LIST, BRANCH_LIST and
// NODE_LIST, read from the network model text files. Portable code.
#pragma once

#include "config/configuration.h"
#include "util/text.h"

namespace nx {

constexpr int32_t LIST_CAPACITY = 512;

constexpr int32_t WELL_KIND_SOURCE = 1;
constexpr int32_t WELL_KIND_SINK = 5;

struct WellEntry {
    Name name;
    int32_t kind;   // WELL_KIND_SOURCE or WELL_KIND_SINK
    int32_t model;  // model file number 1..5
    Name file;      // well model file of a branch ending at a node of the well's name
};

struct BranchEntry {
    Name name;
    int32_t model;
    int32_t start;  // NODE_LIST index of the start node; 0 when none
    int32_t end;    // NODE_LIST index of the end node; 0 when none
};

struct NodeEntry {
    Name name;
    int32_t model;
};

// A list of up to 512 entries, addressed from 1 because tap ids are built from
// the positions.
template <typename Entry>
struct NetworkList {
    int32_t count;
    Entry entries[LIST_CAPACITY];

    Entry& at(int32_t position) { return entries[position - 1]; }
    const Entry& at(int32_t position) const { return entries[position - 1]; }
    bool holds(int32_t position) const { return position >= 1 && position <= count; }
};

// The lists as the last scan left them.
const NetworkList<WellEntry>& well_list();
const NetworkList<BranchEntry>& branch_list();
const NetworkList<NodeEntry>& node_list();

// Reads the "TNT" file of every model path, collects its wells, branches and
// nodes, links wells to well model files and sorts the three lists by name.
void COLLECT_WELL_NAMES();

// Scans the model text files as COLLECT_WELL_NAMES does, into a set of lists of
// its own, and tells whether they hold the names of the lists (same positions,
// kinds and models), so that every tap id names what it did. The lists are left
// as they are.
bool models_declare_listed_taps();

// The connected branch of well k: the last BRANCH_LIST entry whose name equals
// the well's file field (trailing blanks ignored, case ignored); 0 when none.
// Found once by link_wells_to_branches, not per call.
int32_t connected_branch(int32_t well);

// The branch serving well k, that its keyword lines go to: the last
// BRANCH_LIST entry of the well's model that starts or ends at a node named
// like the well (case ignored); 0 when none.
int32_t branch_serving_well(int32_t well);

enum class ListKind { wells, branches, nodes };

// Look-ups by name through an index kept with the lists (names compared
// ignoring case and trailing blanks, as NAMES_EQUAL does):
// the first position of the list whose model number, ignoring its sign, is the
// network; 0 when none.
int32_t first_listed(ListKind list, TextView name, int32_t network);
// the last position of the list, whatever its model; 0 when none.
int32_t last_listed(ListKind list, TextView name);

// Indexes the lists by name and finds every well's connected and serving
// branch again. The scan calls it at its end, as does whatever changes the
// lists later (add_well, add_branch and add_node do).
void link_wells_to_branches();

// Empties the three lists, names blanked.
void clear_network_lists();

// Entries appended at the end of a list, unsorted; tests build small networks
// with them. The position taken, or 0 when the list is full. The wells are
// linked to their branches again after each.
int32_t add_well(const WellEntry& entry);
int32_t add_branch(const BranchEntry& entry);
int32_t add_node(const NodeEntry& entry);

}  // namespace nx
