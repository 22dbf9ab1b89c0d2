// Running, waiting for and stopping the network engine. Portable code.
#pragma once

#include <cstdint>

#include "config/configuration.h"
#include "util/text.h"

namespace nx {

constexpr int32_t ENGINE_MODE_BATCH = 1;
constexpr int32_t ENGINE_MODE_RESIDENT = 2;
constexpr int32_t ENGINE_MODE_STOP = 3;
constexpr int32_t ENGINE_MODE_DELETE_PLT = 4;
constexpr int32_t ENGINE_MODE_DELETE_PLC = 5;

// The engine's tool key for the launcher, and the restart option that follows
// the model file on every engine command line.
constexpr TextView ENGINE_TOOL_KEY = "OXRENGINE";
constexpr TextView RESTART_OPTION = " -r-1.0";
// The resident engine's command file runs the model by a line of the keyword,
// the model text file, the restart option, these options and two blanks.
constexpr TextView RUNNET_KEYWORD = " RUNNET ";
constexpr TextView RUNNET_OPTIONS = " -v0 -b -d567";

// The longest model path (trimmed) whose names reach the engine whole: the
// RUNNET line, the longest line formed from it (the model text file is as long
// as the path), then fits a line of 256 characters, and the batch command line
// (four characters shorter) fits its 256 too.
constexpr int32_t LONGEST_MODEL_PATH =
    RECORD_LENGTH - RUNNET_KEYWORD.length() - RESTART_OPTION.length() - RUNNET_OPTIONS.length();

// ENGINE_SLOTS: the launch slot of the engine process serving network 1..5; 0 = none.
int32_t engine_slot(int32_t network);
// RUN_COUNTERS: command files handed to the network's memory-resident engine
// since it was started (0 right after a start).
int32_t run_counter(int32_t network);
// No engine slots, run counters or solutions known (tests).
void reset_engine_run();

// Mode 1 batch run, 2 memory-resident run, 3 stop all engines, 4 and 5 delete
// the "*.PLT" and "*.PLC" files; any other mode does nothing. The flag is 1
// from every caller.
void ENGINE_RUN(const int32_t& mode, const int32_t& flag);

// True when the network took part in the last run of modes 1 or 2 and its
// solution file was read without error while no launch had failed.
bool solution_was_read(int32_t network);

// True when the network's engine gave no answer within the time limit
// (config::time_limit_milliseconds) in the last run of modes 1 or 2 and was
// stopped, as mode 3 stops engines, after the stop file was written.
bool stopped_at_time_limit(int32_t network);

// A network takes part when its run flag is set, the first 10 characters of
// its model path are not all blank and the path has at least four characters
// and at most LONGEST_MODEL_PATH.
bool network_takes_part(int32_t network);

// ---- The engine's files, named from a network's model path p of trimmed length L ----

// First max(L-3, 1) characters, then "PNS": checked for and deleted before a run.
void solution_file_name(TextView model_path, Record& name);
// p up to its last "." in the file part, then "PNS": read after a batch run;
// solution_file_name when the file part has no ".".
void batch_solution_file_name(TextView model_path, Record& name);
// The batch command line: the quoted model text file (first max(L-3, 0)
// characters, then "TNT"), the restart option, " -v0 ", " -b ", " -d567 ".
void batch_arguments(TextView model_path, Record& arguments);
// First max(L-3, 1) characters, then "CMD" and "$$$".
void command_file_name(TextView model_path, Record& name);
void temporary_command_file_name(TextView model_path, Record& name);
// The resident engine's command line: "@" and the short form of the command
// file, quoted, then " -b".
void resident_arguments(TextView command_file, Record& arguments);

// Writes the stop file "SUICIDE.now" into the network's model text directory
// through "SUICIDE.tmp", never replacing a stop file already there.
void write_stop_file(int32_t network);

// ---- Helpers ----

// "SET" (first 3 characters) starts the clock; "WRITE" (first 5) sends the
// elapsed-time line (-11, 12, 0) when interval seconds have passed since the
// last one. Any other action does nothing.
void ELAPSED_TIME(TextView action, int32_t interval);
// "Time elapsed = " + seconds right-aligned in 5 columns (five asterisks when
// they do not fit) + " seconds.".
void elapsed_time_line(int64_t seconds, Record& line);
// Current UTC time in whole seconds since 1970-01-01 00:00:00.
int64_t NOW_SECONDS();
// Renames source to target (both trimmed), replacing an existing target: 0 when
// moved, non-zero otherwise.
int32_t MOVE_FILE(TextView source, TextView target);

}  // namespace nx
