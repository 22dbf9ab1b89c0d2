// Tap ids. Portable code.
#include "interface/tap_ids.h"

#include "model/scanner.h"
#include "util/host_status.h"
#include "util/text_utils.h"

namespace nx {

void NXTAPID(TextView name, int32_t type, int32_t& id, int32_t& status) {
    id = 0;
    status = STATUS_NOT_DONE;
    int32_t found = 0;
    switch (type) {
        // Types 1 and 2 search the same branch list, so only the thousands digit tells the two
        // taps apart: position 7 gives 1007 or 2007.
        case 1:
        case 2: found = last_listed(ListKind::branches, name); break;
        case 3: found = last_listed(ListKind::wells, name); break;
        case 4: found = last_listed(ListKind::nodes, name); break;
        default: return;
    }
    // Positions count from 1, so 0 can mean no match; id and status keep the failure values set on
    // entry.
    if (found == 0) return;
    // A list holds at most 512 entries, so the position never spills into the type digit.
    id = 1000 * type + found;
    status = STATUS_DONE;
}

void NXTAPNAME(char* name, int32_t name_length, int32_t id) {
    Tap tap = decode_tap_id(id);
    TextView result("Not found");
    // The cases below index the lists without a check, so an unlisted id must stop here.
    if (tap_is_listed(tap)) {
        switch (tap.type) {
            case TapType::branch_inlet:
            case TapType::branch_outlet: result = branch_list().at(tap.index).name; break;
            case TapType::well: result = well_list().at(tap.index).name; break;
            case TapType::node: result = node_list().at(tap.index).name; break;
            case TapType::none: break;
        }
    }
    write_host_text(name, name_length, result);
}

}  // namespace nx
