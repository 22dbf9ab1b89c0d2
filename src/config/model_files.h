// The network's model path, its folder and every file the library reads,
// writes or deletes beside the model, named once when the model is set.
// Portable code: only the platform's directory separator is used.
#pragma once

#include <cstdint>

#include "util/text.h"

namespace nx {

// Networks 1..5; only network 1 is ever given a model.
constexpr int32_t NETWORK_COUNT = 5;
// The network the coupling gives its model to.
constexpr int32_t COUPLED_NETWORK = 1;

// True for a network number 1..5.
constexpr bool is_network(int32_t network) { return network >= 1 && network <= NETWORK_COUNT; }

// A folder and a wildcard after it, never cut: a cut pattern matches other files.
using FilePattern = FixedText<RECORD_LENGTH + 8>;

// The files of one network's model, as named from its model path p (trimmed
// length L). Every name is blank for a blank model path; every name in the
// folder is blank when the folder is.
struct ModelFiles {
    Record path;    // MODEL_PATHS: the model path as set, cut to 256 characters
    Record folder;  // p up to its last separator among characters 2..L; blank when none

    // The model text file: p up to its last "." among characters 2..L, then
    // "TNT" (the first character and "TNT" without one). The coupling edits it.
    // When that is a link (as the model is set), the file it leads to.
    Record text_file;
    // Beside it, its last three characters replaced: the backup ("TNB"), the
    // working copy every rewritten file is first written to ("TN1"), the mark
    // that it may carry the coupling's lines ("TNJ") and the mark's working
    // copy ("TJ1").
    Record backup;
    Record working_copy;
    Record mark;
    Record mark_copy;

    // The engine's files: p without its last three characters, then an ending.
    // The model text file on the batch command line and the one the scanner
    // reads keep no character of a path under four; the others keep one.
    Record engine_text_file;    // "TNT", batch command line and scanner
    Record resident_text_file;  // "TNT", the resident engine's command file
    Record solution;            // "PNS": checked for, deleted, and read after a resident run
    Record command;             // "CMD": the resident engine's command file
    Record temporary_command;   // "$$$": the command file before it is moved into place
    Record engine_log;          // "LOG": the engine's own log, beside its solution file
    // Read after a batch run: p up to its last "." in the file part, then
    // "PNS"; the solution file when the file part has no ".".
    Record batch_solution;

    // In the folder: the file that tells the engine to stop and its working
    // name, and the patterns of the files deleted around a run.
    Record stop_file;            // "SUICIDE.now"
    Record temporary_stop_file;  // "SUICIDE.tmp"
    // Held locked by the coupling set up on the model, so that no second one
    // takes the folder's files: "NXLINK.LCK".
    Record lock_file;
    FilePattern plot_files;     // "*.PLT"
    FilePattern profile_files;  // "*.PLC"
    FilePattern keyword_files;  // "*.U2P"

    // Changes whenever the model text file does: a step that took up one model
    // tells from it that another has been set since.
    uint32_t identity;
};

// The files of network 1..5; all blank for any other network.
const ModelFiles& model_files(int32_t network);

// The branch's keyword file (".U2P"), profile file (".PLC") or PVT table file
// (".PTT") in the network's model folder (relative to the current directory
// when the folder is blank). False when the name does not fit 256 characters,
// or when the branch name would leave the folder: then with a warning (9, 1, 0).
bool branch_keyword_file(int32_t network, TextView branch_name, Record& out);
bool branch_profile_file(int32_t network, TextView branch_name, Record& out);
bool branch_pvt_file(int32_t network, TextView branch_name, Record& out);

// True when a branch name can name a file inside the model folder: it holds
// no directory separator or drive colon, is not "." or "..", and is no name the
// system takes for a device (CON, NUL, COM1 and the like on Windows).
bool branch_name_stays_in_directory(TextView branch_name);

// The coupled network's model folder held open, so that the files beside the
// model are reached by their names in it; again whenever the folder may have
// been replaced since (each calculation), so that the one held is the one named.
void hold_model_folder();

// The restart files ("*.RST") beside the solution file the engine wrote
// (relative to the current directory when that file's name has no folder).
void restart_files(TextView solution_file, FilePattern& out);

namespace config {

// MODEL_PATHS entry of network 1..5, blank when none.
const Record& model_path(int32_t network);
// True when the network has a model: the first 10 characters of its model
// path are not all blank (a path after 10 blanks counts as none).
bool has_model_path(int32_t network);
// Sets the network's model: its path and every name above, recomputed.
void set_model_path(int32_t network, TextView path);
// Every network without a model (tests).
void reset_model_paths();

}  // namespace config
}  // namespace nx
