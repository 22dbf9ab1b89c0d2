// The keyword lines of one source well, composed one at a time in one line
// buffer and queued for the next calculation: lines about the well to the
// model-file queue, the others to the keyword queue of the well's branch.
// Portable code.
#pragma once

#include <cstdint>

#include "util/free_format.h"
#include "util/text.h"

namespace nx {

// Starts a model-file line about a well: "source name=" and the well's name,
// quoted as the model file quotes a name that holds a blank.
void start_well_line(FreeFormatLine& line, TextView well_name);

class WellLines {
public:
    // Well k of the well list.
    explicit WellLines(int32_t well) : well_(well) {}

    int32_t well() const { return well_; }

    // The buffer emptied and started as a line about the well.
    FreeFormatLine& about_well();
    // The buffer emptied, for a line of the well's branch.
    FreeFormatLine& for_branch();

    // Queue the line composed; false, and nothing queued, when it did not fit.
    bool queue_for_model();
    bool queue_for_branch();

private:
    int32_t well_;
    FreeFormatLine line_;
};

}  // namespace nx
