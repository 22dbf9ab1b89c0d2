// The network model scanner: fills WELL_LIST, BRANCH_LIST and NODE_LIST from
// the network model text files. Portable code.
#pragma once

namespace nx {

// Reads the "TNT" file of every model path, collects its wells, branches and
// nodes, links wells to well model files and sorts the three lists by name.
void COLLECT_WELL_NAMES();

}  // namespace nx
