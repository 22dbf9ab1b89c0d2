// One-time start-up, the configuration setters and NXINI. Portable code.
#pragma once

#include "fluids/mixreg.h"
#include "util/text.h"

namespace nx {

// Starts the threads and registers with the composition manager, the first time;
// sets INITIALISED every time.
void NXFIRSTINI();
// Empties the three lists and frees the launcher. Request slot 0 is its
// holder's: NXINI holds it while it calls this.
void RESET_STATE();
// Starts the calculation worker, then launcher threads A and B; clears the
// launch slots and blanks model path 1.
void START_THREADS();
// The calculation worker's thread handle; 0 before START_THREADS.
intptr_t calculation_worker_thread();
// INITIALISED: true once NXFIRSTINI has run.
bool initialised();
// ENGINE_PROGRAM: the engine program named to the composition manager.
const Record& engine_program();

// Called by the composition manager on each of its errors. Lowers the severity
// of the known tprop warning to 3; shows the error when the severity stays above 3.
void MXRG_CALL COMPOSITION_ERROR_HANDLER(const char* routine, int32_t routine_length, int32_t* code, int32_t* severity,
                                         const char* unused_text_1, int32_t unused_length_1, const char* lines,
                                         int32_t line_length, int32_t* line_count, const char* unused_text_2,
                                         int32_t unused_length_2) noexcept;

// "MEMRES" (exactly, as bytes) sets MEMORY_RESIDENT to the value truncated
// toward zero; "FASTWAIT" switches the fast waits on (a value that truncates to
// anything but 0) or off (0); "TIMEOUT" gives the engine that many seconds to
// answer each calculation (0, a negative value or more than a year: no limit).
// Other names are ignored, with a warning that names them and the known ones.
void NXSETPROPS(TextView property, const float& value);
// A path that does not fit its 256 characters is refused with a message (9, 1,
// 0) and leaves no engine path: the calculations then find no engine.
void NXSETENGINEPATH(TextView path);
// Takes the model path when model_path_refusal accepts it; otherwise a message
// (9, 1, 0) names it and no network takes part. After NXINI (until NXEND)
// another model takes the place of the one in use: that one is put back and its
// backups removed, a resident engine serving it stopped, and the new one set up
// and backed up as NXINI does, the queued lines kept for it; the tap lists stay,
// with a warning when the new model declares other names.
void NXSETNETMODEL(TextView path);
// Why a model path cannot serve the names formed from it (the last dot, the
// last three characters, the folder), or nullptr when it can: it must not be
// blank, fit the LONGEST_MODEL_PATH characters that reach the engine whole,
// hold no double quote, end in "." and three characters, and name no folder.
const char* model_path_refusal(TextView path);
// What NXINI does: the model set from directory and file, the lists scanned,
// the model and keyword files prepared and a first calculation run.
// directory is the host's own field: a blank one receives the current directory.
// A calculation under way on another thread is cancelled first.
// status 999 on entry takes both texts as they are; any other value drops the
// last significant character of each. Always returns status 0.
void initialise_coupling(char* directory, int32_t directory_length, TextView file, int32_t& status);

// The text NXINI works with: trimmed, and without its last significant
// character unless it is taken whole.
TextView taken_host_text(TextView text, bool whole);

}  // namespace nx
