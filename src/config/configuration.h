// The few process-wide settings every layer reads: the model paths (with the
// files named from them), the run flags, the engine's path and the
// memory-resident count. Portable code.
#pragma once

#include <cstdint>

#include "config/model_files.h"
#include "util/text.h"

namespace nx {

namespace config {

// MODEL_PATHS: config::model_path and config::set_model_path, with the files
// named from them (config/model_files.h).

// RUN_FLAGS: set true by the calculation request and never set false again by
// the library.
bool run_flag(int32_t network);
void set_run_flag(int32_t network, bool value);

// ENGINE_PATH: the engine program as the host named it. A path longer than
// its 256 characters (trailing blanks aside) is not cut, which could name
// another program: it leaves the field blank and the answer is false.
const Record& engine_path();
bool set_engine_path(TextView path);

// MEMORY_RESIDENT: above 0, the engine stays resident for that many hand-overs.
int32_t memory_resident();
void set_memory_resident(int32_t count);

// FASTWAIT: every wait of a calculation is woken by what it waits for instead
// of by a fixed poll. Off unless the environment held NXLINK_FASTWAIT=1 when
// the library was loaded; kept across NXINI.
bool fast_waits();
void set_fast_waits(bool on);
// What the environment asked for at load.
bool fast_waits_at_load();
// True when the environment holds NXLINK_FASTWAIT=1, for hosts that cannot be
// changed; read once, when the library is loaded.
bool environment_asks_for_fast_waits();

// TIMEOUT: how long the engine has to answer a calculation before it is
// stopped, in milliseconds; 0 for no limit (the default). Kept across NXINI.
int64_t time_limit_milliseconds();
void set_time_limit_milliseconds(int64_t milliseconds);

// Everything blank, zero or false again, the waits as at load (tests).
void reset();

}  // namespace config
}  // namespace nx
