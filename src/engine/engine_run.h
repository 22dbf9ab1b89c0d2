// Running, waiting for and stopping the network engine. Portable code.
#pragma once

#include <cstdint>

#include "config/configuration.h"
#include "util/text.h"

namespace nx {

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
// The run counter of every network that no engine serves back to 0, and
// nothing told to finish: the first engine of a new coupling counts its
// hand-overs from the first. An engine still serving keeps its count.
void reset_hand_over_counts();
// No engine slots, run counters or solutions known (tests).
void reset_engine_run();

// ---- The engine run: one function per operation ----

// A batch run: the plot files deleted, then for each network that takes part a
// fresh engine started on its model text file, waited for and its answer read.
void ENGINE_RUN_BATCH();
// A memory-resident run: the plot files deleted, then each network's resident
// engine handed a command file (started when none serves it), waited for and
// its answer read.
void ENGINE_RUN_RESIDENT();
// Every engine stopped: its process ended, then FINISHANDEXIT command files
// written until its launch slot has ended.
void ENGINE_RUN_STOP();
// The "*.PLT", then the "*.PLC" files of each network's model folder deleted,
// from one listing of the folder.
void ENGINE_RUN_DELETE_PLOT_FILES();

// A temporary command file that a host killed while it wrote one left beside
// the model is removed (no engine reads it: only the command file is taken).
void remove_engine_leftovers(int32_t network);

// True when the network took part in the last batch or resident run and its
// solution file was read without error while no launch had failed.
bool solution_was_read(int32_t network);

// What the last batch or resident run read of the network's answer into the
// result tables: nothing; a solution file that was not there (its rates and
// pressures zeroed); one that could not be read whole, or says the solve
// failed (what was read of it kept); or a whole solution.
enum class AnswerRead : uint8_t { none, missing, unreadable, whole };
AnswerRead answer_read(int32_t network);

// True when the network's engine gave no answer within the time limit
// (config::time_limit_milliseconds) in the last batch or resident run and was
// stopped, as ENGINE_RUN_STOP stops engines, after the stop file was written.
bool stopped_at_time_limit(int32_t network);

// Cancels the run under way, from any thread: an engine it waits for is
// stopped as at the time limit (the stop file, then ENGINE_RUN_STOP) and its
// answer is not read; while the cancel stands a run starts no engine.
// allow_engine_run takes it back.
void cancel_engine_run();
void allow_engine_run();
bool engine_run_cancelled();

// A network takes part when its run flag is set, the first 10 characters of
// its model path are not all blank and the path has at least four characters
// and at most LONGEST_MODEL_PATH.
bool network_takes_part(int32_t network);

// ---- The engine's command lines (its files are named in config/model_files.h) ----

// The batch command line: the quoted model text file, the restart option,
// " -v0 ", " -b ", " -d567 ".
void batch_arguments(TextView model_text_file, Record& arguments);
// The resident engine's command line: "@" and the short form of the command
// file, quoted, then " -b".
void resident_arguments(TextView command_file, Record& arguments);

// Writes the stop file into the network's model folder through its temporary
// name, never replacing a stop file already there.
void write_stop_file(int32_t network);

// ---- Helpers ----

// ELAPSED_TIME: SET starts the clock; WRITE sends the elapsed-time line
// (-11, 12, 0) when interval seconds have passed since the last one.
void ELAPSED_TIME_SET();
void ELAPSED_TIME_WRITE(int32_t interval);
// "Time elapsed = " + seconds right-aligned in 5 columns (five asterisks when
// they do not fit) + " seconds.".
void elapsed_time_line(int64_t seconds, Record& line);
// Current UTC time in whole seconds since 1970-01-01 00:00:00.
int64_t NOW_SECONDS();
// Renames source to target (both trimmed), replacing an existing target: 0 when
// moved, non-zero otherwise.
int32_t MOVE_FILE(TextView source, TextView target);

}  // namespace nx
