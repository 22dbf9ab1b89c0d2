// Running the network engine: what the batch and the resident run share (the
// engine's slot, the waits, the reading of its answer) and the run's skeleton.
// Portable code.
#include "engine/engine_run.h"

#include <atomic>
#include <cstdio>

#include "engine/engine_turns.h"
#include "engine/launcher.h"
#include "platform/platform.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"
#include "record/recorder.h"
#include "util/file_units.h"
#include "util/messages.h"
#include "util/text_utils.h"

namespace nx {

namespace {

// The launch slot serving each network; the stop on the host's thread and the
// waits on the worker both change it.
std::atomic<int32_t> ENGINE_SLOTS[NETWORK_COUNT] = {};

// With fast waits, how often a file the engine writes or takes is looked for:
// nothing signals its coming or going.
constexpr int32_t FAST_FILE_POLL_MS = 3;
constexpr int32_t MIN_PATH_LENGTH = 4;
constexpr int32_t PATH_CAPACITY = 1024;

bool solution_read[NETWORK_COUNT] = {};
// What the last run read of each network's answer into the result tables.
AnswerRead answer_read_last[NETWORK_COUNT] = {};

// The elapsed-time clock of the waits, in seconds from NOW_SECONDS.
int64_t clock_start = 0;
int64_t clock_last_report = 0;

// Renames without replacing an existing target; a temporary file that the
// target keeps out is removed, so that none is left behind.
void rename_keeping_target(TextView from, TextView to) {
    char from_path[PATH_CAPACITY];
    char to_path[PATH_CAPACITY];
    if (!to_c_string(from, from_path, sizeof from_path) || !to_c_string(to, to_path, sizeof to_path)) return;
    if (!platform::file_operations().rename(from_path, to_path, false) && platform::file_exists(to_path))
        platform::file_operations().remove(from_path);
}

// The engine's plot files, then its profile files, of the network's model
// folder, from one listing of the folder.
void delete_plot_files(int32_t network) {
    static const char* const PLOT_FILE_PATTERNS[] = {"*.PLT", "*.PLC"};
    const ModelFiles& files = model_files(network);
    if (files.plot_files.is_blank()) return;
    char folder[PATH_CAPACITY];
    if (to_c_string(files.folder, folder, sizeof folder))
        platform::delete_matching_in_order(folder, PLOT_FILE_PATTERNS, 2);
}

}  // namespace

namespace engine_turns {

std::atomic<int32_t>& slot_of(int32_t network) { return ENGINE_SLOTS[network - 1]; }
const Record& model_path(int32_t network) { return model_files(network).path; }

// Writes one line into the temporary file, then renames it to the target
// without replacing one. A file that cannot be created gets no line but is
// still renamed; without a free unit nothing is done.
void publish_line_file(TextView temporary, TextView target, TextView line) {
    int32_t status = 0;
    {
        TextFile file(temporary, platform::OpenMode::replace, status);
        if (!file.has_unit()) return;
        if (file.is_open()) file.write_line(line);
        file.close();
    }
    rename_keeping_target(temporary, target);
}

// One pass of a wait on the engine of the slot: the fixed poll by default. With
// fast waits it lasts until the launcher signals (the engine's end above all)
// or the milliseconds are up, and not at all once the slot's program has
// ended or the network has no engine any more.
void pause_for_engine(int32_t slot, int32_t milliseconds) {
    uint32_t seen = launcher_signal_count();
    if (config::fast_waits() && !slot_posted(slot)) return;
    pause_for_launcher(seen, milliseconds);
}

// How long one pass of a wait for a file of the engine lasts.
int32_t file_poll_ms(int32_t default_milliseconds) {
    return config::fast_waits() ? FAST_FILE_POLL_MS : default_milliseconds;
}

bool file_present(TextView path) {
    char name[PATH_CAPACITY];
    return to_c_string(path, name, sizeof name) && name[0] != '\0' && platform::file_exists(name);
}

void delete_solution_file(int32_t network) {
    int32_t status = 0;
    delete_file(model_files(network).solution, status);
}

void warn_unread_solution(TextView name) {
    SHOW_MESSAGE(MessageId::SOLUTION_NOT_READ, {name.trimmed()});
    SHOW_MESSAGE(MessageId::ENGINE_UNABLE_TO_RUN);
}

// The engine's solution file, then its profile files, each recorded (when a
// recording is made) just before it is read. The solution's read error.
int32_t read_answer_files(int32_t network, TextView solution) {
    record::engine_answered(solution);
    const bool present = file_present(solution);
    int32_t error = 0;
    READPNS(solution, network, error, launch_failed);
    READ_PROFILES(network, record::engine_answered);
    AnswerRead& read = answer_read_last[network - 1];
    read = !present ? AnswerRead::missing : error != 0 ? AnswerRead::unreadable : AnswerRead::whole;
    return error;
}

void tell_how_engine_ended(int32_t network, int32_t slot, bool answered) {
    const platform::ProcessEnd end = slot_process_end(slot);
    const bool failed = end.how == platform::ProcessEnd::How::signal ||
                        (end.how == platform::ProcessEnd::How::exit_code && end.value != 0);
    if (answered && !failed) return;
    if (end.how == platform::ProcessEnd::How::exit_code)
        SHOW_MESSAGE(MessageId::ENGINE_EXIT_CODE, {end.value, model_path(network).trimmed()});
    else if (end.how == platform::ProcessEnd::How::signal)
        SHOW_MESSAGE(MessageId::ENGINE_SIGNAL, {end.value, model_path(network).trimmed()});
}

void announce_wait(int32_t network) {
    ELAPSED_TIME_SET();
    SHOW_MESSAGE(MessageId::WAITING_FOR_ENGINE, {model_path(network).trimmed()});
    SHOW_MESSAGE(MessageId::BLANK_PROGRESS_LINE);
    ELAPSED_TIME_WRITE(0);
}

// A launch that failed meanwhile stops every engine, through the stop file first.
void stop_after_failed_launch(int32_t network) {
    if (launch_failed() && !model_files(network).folder.is_blank()) {
        write_stop_file(network);
        ENGINE_RUN_STOP();
    }
}

void set_solution_read(int32_t network, bool read) { solution_read[network - 1] = read; }

// Nothing known of a last run: no solutions read, no engine stopped late.
void forget_solutions() {
    for (bool& read : solution_read) read = false;
    for (AnswerRead& read : answer_read_last) read = AnswerRead::none;
    forget_stops();
}

// The skeleton of the batch and the resident run: the plot files cleaned up,
// then each network in turn started, waited for and read.
void run_networks(const EngineTurn& turn) {
    forget_solutions();
    ENGINE_RUN_DELETE_PLOT_FILES();
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
        // A cancelled run starts, waits for and reads nothing more.
        if (engine_run_cancelled()) break;
        bool took_part = network_takes_part(i);
        start_time_limit();
        if (took_part) turn.start(i);
        if (!turn.to_wait_for(i)) continue;
        turn.wait(i);
        if (launch_failed() || stopped_in_this_run(i)) continue;
        turn.read(i, took_part);
    }
}

}  // namespace engine_turns

using namespace engine_turns;

void ENGINE_RUN_DELETE_PLOT_FILES() {
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i) delete_plot_files(i);
}

void remove_engine_leftovers(int32_t network) {
    if (!is_network(network)) return;
    const Record& temporary = model_files(network).temporary_command;
    if (!temporary.is_blank() && file_present(temporary)) delete_file(temporary);
}

bool solution_was_read(int32_t network) { return solution_read[network - 1]; }

AnswerRead answer_read(int32_t network) { return answer_read_last[network - 1]; }

int32_t engine_slot(int32_t network) { return slot_of(network).load(); }

void reset_engine_run() {
    for (std::atomic<int32_t>& slot : ENGINE_SLOTS) slot.store(0);
    reset_resident_run();
    forget_solutions();
}

bool network_takes_part(int32_t network) {
    const Record& path = model_path(network);
    return config::run_flag(network) && config::has_model_path(network) && path.trimmed_length() >= MIN_PATH_LENGTH &&
           path.trimmed_length() <= LONGEST_MODEL_PATH;
}

void write_stop_file(int32_t network) {
    const ModelFiles& files = model_files(network);
    publish_line_file(files.temporary_stop_file, files.stop_file, " Stops the net engine immediately");
}

void ELAPSED_TIME_SET() { clock_start = clock_last_report = NOW_SECONDS(); }

void ELAPSED_TIME_WRITE(int32_t interval) {
    int64_t now = NOW_SECONDS();
    if (now < clock_last_report + interval) return;
    clock_last_report = now;
    SHOW_MESSAGE(MessageId::ELAPSED_TIME, {now - clock_start});
}

void elapsed_time_line(int64_t seconds, Record& line) { compose_message(MessageId::ELAPSED_TIME, {seconds}, line); }

int64_t NOW_SECONDS() { return platform::utc_seconds(); }

int32_t MOVE_FILE(TextView source, TextView target) {
    char from_path[PATH_CAPACITY];
    char to_path[PATH_CAPACITY];
    if (!to_c_string(source, from_path, sizeof from_path) || !to_c_string(target, to_path, sizeof to_path)) return 1;
    return platform::file_operations().rename(from_path, to_path, true) ? 0 : 1;
}

}  // namespace nx
