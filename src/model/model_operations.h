// The model text file service: backup, queued edits, rewrite and restore.
// Portable code.
#pragma once

#include "util/text.h"

namespace nx {

// The model text file of each network 1..5 and its directory prefix.
struct TntModel {
    Record file;  // path of the model text file; blank when none is set
    Record dir;   // leading characters of file up to its last directory separator; blank when none
};
extern TntModel TNT_MODELS[5];
inline TntModel& tnt_model(int32_t network) { return TNT_MODELS[network - 1]; }

constexpr int32_t TNT_BUFFER_CAPACITY = 256;
constexpr int32_t EDIT_KIND_LENGTH = 10;

// One queued edit of a model text file.
struct TntEdit {
    FixedText<EDIT_KIND_LENGTH> kind;  // the rewrite writes entries of kind "APPEND"
    Record line;                       // the keyword line to add
    int32_t model;                     // network 1..5 whose model file it goes to
};

// The queue of edits for the next rewrite; it never holds more than 256 entries.
struct TntBuffer {
    int32_t count;
    TntEdit entries[TNT_BUFFER_CAPACITY];
};
extern TntBuffer TNT_BUFFER;

// One entry routine for the model text file operations "TNTSETUP", "TNTBACKUP",
// "TNTDELTNBS", "TNTREINSTATE", "TNTADD", "TNTCLEAR" and "TNTUPDATE", recognised
// by their leading characters; any other keyword does nothing. status is only
// handed to the file-unit manager.
void TNT_OPERATION(TextView operation, TextView mode, const int32_t& network, TextView line, int32_t& status);

}  // namespace nx
