// The model text file service: backup, queued edits, rewrite and restore.
// Portable code.
#pragma once

#include "util/text.h"

namespace nx {

// One entry routine for the model text file operations "TNTSETUP", "TNTBACKUP",
// "TNTDELTNBS", "TNTREINSTATE", "TNTADD", "TNTCLEAR" and "TNTUPDATE", recognised
// by their leading characters; any other keyword does nothing. status is only
// handed to the file-unit manager.
void TNT_OPERATION(TextView operation, TextView mode, const int32_t& network, TextView line, int32_t& status);

}  // namespace nx
