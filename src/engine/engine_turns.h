// What the engine run's sources share: the engine's slot, the waits, the
// reading of its answer, the time limit and the stop. For src/engine only.
// Portable code.
#pragma once

#include <atomic>
#include <cstdint>

#include "util/text.h"

namespace nx::engine_turns {

constexpr int32_t ENGINE_POLL_MS = 1000;
constexpr int32_t REPORT_INTERVAL_SECONDS = 10;

// ---- engine_run.cpp ----

// ENGINE_SLOTS entry of the network.
std::atomic<int32_t>& slot_of(int32_t network);
const Record& model_path(int32_t network);
// Writes one line into the temporary file, then renames it to the target
// without replacing one. A file that cannot be created gets no line but is
// still renamed; without a free unit nothing is done.
void publish_line_file(TextView temporary, TextView target, TextView line);
// One pass of a wait on the engine of the slot: the fixed poll by default. With
// fast waits it lasts until the launcher signals (the engine's end above all)
// or the milliseconds are up, and not at all once the slot's program has
// ended or the network has no engine any more.
void pause_for_engine(int32_t slot, int32_t milliseconds);
// How long one pass of a wait for a file of the engine lasts.
int32_t file_poll_ms(int32_t default_milliseconds);
bool file_present(TextView path);
void delete_solution_file(int32_t network);
void warn_unread_solution(TextView name);
// The engine's solution file, then its profile files, each recorded (when a
// recording is made) just before it is read. The solution's read error.
int32_t read_answer_files(int32_t network, TextView solution);
// The way the engine of the slot ended, named in the log when it failed (a
// signal, an exit code other than 0) or when its answer could not be read.
void tell_how_engine_ended(int32_t network, int32_t slot, bool answered);
void announce_wait(int32_t network);
// A launch that failed meanwhile stops every engine, through the stop file first.
void stop_after_failed_launch(int32_t network);
void set_solution_read(int32_t network, bool read);

// What a run does for one network, in the order of run_networks.
struct EngineTurn {
    void (*start)(int32_t network);  // for a network that takes part
    bool (*to_wait_for)(int32_t network);
    void (*wait)(int32_t network);
    void (*read)(int32_t network, bool took_part);  // unless a launch failed or the time limit ran out
};

// The skeleton of the batch and the resident run: the plot files cleaned up,
// then each network in turn started, waited for and read.
void run_networks(const EngineTurn& turn);

// ---- engine_stop.cpp ----

// The network's turn begins: its engine has the configured time to answer.
void start_time_limit();
// A pause of a wait, cut short where the time limit runs out first.
int32_t until_time_limit(int32_t milliseconds);
bool stopped_in_this_run(int32_t network);
// An engine that has not answered within the time limit, or whose run is
// cancelled, is stopped as NXEND stops one, through the stop file first; its
// answer is then not read. True once the network's engine has been stopped so
// in this run.
bool stop_at_time_limit(int32_t network);
// Every engine ended; whether each has gone is looked at every confirm_poll_ms.
void stop_engines(int32_t confirm_poll_ms);
// No engine stopped late in the last run.
void forget_stops();

// ---- resident_run.cpp ----

void write_finish_command_file(int32_t network);
// The engine serving the network is no longer on its way out: it has gone.
void forget_finishing(int32_t network);
// No command files counted, no engine told to finish.
void reset_resident_run();

}  // namespace nx::engine_turns
