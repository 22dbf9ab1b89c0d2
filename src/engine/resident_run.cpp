// The memory-resident run: one engine process per network, handed a command
// file per calculation, waited for until its solution file is there and its
// answer read. Portable code.
#include <atomic>
#include <initializer_list>

#include "engine/engine_run.h"
#include "engine/engine_turns.h"
#include "engine/launcher.h"
#include "record/recorder.h"
#include "util/file_units.h"
#include "util/messages.h"
#include "util/text_utils.h"

namespace nx {

using namespace engine_turns;

namespace {

// Command files handed to each network's memory-resident engine since it was launched.
int32_t RUN_COUNTERS[NETWORK_COUNT] = {};
// The last command file published for the network ends with FINISHANDEXIT: the
// engine serving it is on its way out. The stop on the host's thread clears it.
std::atomic<bool> told_to_finish[NETWORK_COUNT] = {};

// This calculation's command file is in place for the network's engine, or
// the engine was started on it: only then is an answer waited for.
bool handed_over[NETWORK_COUNT] = {};

constexpr int32_t COMMAND_FILE_POLL_MS = 10;
// A command file that cannot be put in place (its folder gone, the disk full)
// is tried this many times before the calculation is given up.
constexpr int32_t PUBLISH_ATTEMPTS = 3;

void forget_engine_if_ended(int32_t network) {
    int32_t slot = slot_of(network).load();
    if (slot > 0 && !slot_running(slot)) {
        slot_of(network).store(0);
        told_to_finish[network - 1] = false;
    }
}

// An engine that was handed FINISHANDEXIT answers and exits; until it has gone
// it still holds the launch slot, and a command file handed to it would never
// be answered. It is waited for, so that this calculation starts a new engine.
void let_finishing_engine_go(int32_t network) {
    REFRESH_RUNNING();
    while (told_to_finish[network - 1] && slot_running(slot_of(network).load())) {
        if (stop_at_time_limit(network)) break;
        pause_for_engine(slot_of(network).load(), until_time_limit(ENGINE_POLL_MS));
        REFRESH_RUNNING();
    }
    forget_engine_if_ended(network);
}

// The serving engine deletes a command file once it has taken it. Also ends
// when a launch fails or when the engine has gone, since an ended engine takes
// nothing more.
void wait_until_command_file_taken(int32_t network, TextView command) {
    while (slot_of(network).load() > 0 && !launch_failed() && file_present(command)) {
        if (stop_at_time_limit(network)) return;
        pause_for_engine(slot_of(network).load(), until_time_limit(file_poll_ms(COMMAND_FILE_POLL_MS)));
        REFRESH_RUNNING();
        forget_engine_if_ended(network);
    }
}

// Writes the parts one after the other, then a line end.
bool write_joined_line(TextFile& file, std::initializer_list<TextView> parts) {
    for (TextView part : parts)
        if (!file.write_bytes(part.data(), part.length())) return false;
    return file.write_line(TextView());
}

// The command file's lines, stopping at the first that fails; true when all
// were written. The model text file goes by its short form, blank when missing.
bool write_command_lines(TextFile& file, int32_t network, TextView command, bool finish) {
    if (!file.write_line(" COMMAND FILE FOR A MEMORY RESIDENT TALVORN-NET ENGINE") ||
        !file.write_line(" DIRECTCALLSACTIVEBRANCHONLY") ||
        !write_joined_line(file, {" WAITFORNEWCOMMANDFILE ", command.trimmed()}) ||
        !file.write_line(" DELETECOMMANDFILEONEXITYES"))
        return false;
    Record model_text_file;
    SHORT_PATH(model_files(network).resident_text_file, model_text_file);
    if (!write_joined_line(file, {RUNNET_KEYWORD, model_text_file.trimmed(), RESTART_OPTION, RUNNET_OPTIONS, "  "}))
        return false;
    return !finish || file.write_line(" FINISHANDEXIT");
}

// Writes the command file aside and moves it into place. A file that could
// not be written whole is never moved: the engine would wait on half of it.
bool publish_command_file(int32_t network, TextView command) {
    const Record& temporary = model_files(network).temporary_command;
    int32_t status = 0;
    delete_file(temporary, status);
    bool finish = RUN_COUNTERS[network - 1] >= config::memory_resident();
    {
        TextFile file(temporary, platform::OpenMode::replace, status);
        if (!file.has_unit()) return false;
        bool written = file.is_open() && write_command_lines(file, network, command, finish);
        if (!file.close() || !written) return false;
    }
    record::engine_given(network, temporary);
    if (MOVE_FILE(temporary, command) != 0) return false;
    // A serving engine may take the file the moment it is in place; gone then
    // means taken, and handing it over again would make the engine run twice.
    bool published = file_present(command) || slot_of(network).load() > 0;
    if (published) told_to_finish[network - 1] = finish;
    return published;
}

void start_resident_engine(int32_t network, TextView command) {
    Record arguments;
    resident_arguments(command, arguments);
    wait_until_launcher_free();
    int32_t slot = LAUNCH_APPLICATION(ENGINE_TOOL_KEY, arguments);
    RUN_COUNTERS[network - 1] = 0;
    slot_of(network).store(slot > 0 ? slot : 0);
}

// Hands this calculation's command file to the engine serving the network,
// starting one when none serves it. An engine stopped at the time limit
// meanwhile ends the network's turn: nothing more is handed over or started.
void hand_over_command_file(int32_t network) {
    const Record& command = model_files(network).command;
    handed_over[network - 1] = false;
    let_finishing_engine_go(network);
    if (stopped_in_this_run(network)) return;
    ++RUN_COUNTERS[network - 1];
    wait_until_command_file_taken(network, command);
    if (stopped_in_this_run(network)) return;
    delete_solution_file(network);
    // Published again a poll later (a second without fast waits), a few times
    // at most: a file that will not go into place ends the network's turn with
    // nothing waited for.
    for (int32_t attempt = 1; !launch_failed() && !publish_command_file(network, command); ++attempt) {
        if (attempt == PUBLISH_ATTEMPTS) {
            SHOW_MESSAGE(MessageId::COMMAND_FILE_NOT_PUBLISHED, {command.trimmed()});
            return;
        }
        if (stop_at_time_limit(network)) return;
        platform::sleep_milliseconds(until_time_limit(file_poll_ms(ENGINE_POLL_MS)));
    }
    handed_over[network - 1] = true;
    if (slot_of(network).load() == 0) start_resident_engine(network, command);
}

// Ends when the engine has exited or its solution file is there, or once the
// engine has been stopped at the time limit.
void wait_for_resident_engine(int32_t network) {
    const Record& solution = model_files(network).solution;
    announce_wait(network);
    for (;;) {
        if (!slot_running(slot_of(network).load())) return;
        stop_after_failed_launch(network);
        if (stop_at_time_limit(network)) return;
        ELAPSED_TIME_WRITE(REPORT_INTERVAL_SECONDS);
        pause_for_engine(slot_of(network).load(), until_time_limit(file_poll_ms(ENGINE_POLL_MS)));
        REFRESH_RUNNING();
        if (file_present(solution)) return;
    }
}

void read_resident_answer(int32_t network, bool took_part) {
    TIME_STAMP(11);
    SHOW_MESSAGE(MessageId::READING_SOLUTION);
    const Record& name = model_files(network).solution;
    int32_t error = read_answer_files(network, name);
    // An engine that has gone meanwhile: how it ended.
    const int32_t slot = slot_of(network).load();
    if (!slot_running(slot)) tell_how_engine_ended(network, slot, error == 0);
    if (error != 0) {
        warn_unread_solution(name);
        SHOW_MESSAGE(MessageId::RESIDENT_ENGINE_MAY_NOT_RUN);
        TIME_STAMP(9);
    }
    set_solution_read(network, took_part && error == 0 && !launch_failed());
}

bool resident_engine_answers(int32_t network) {
    return slot_of(network).load() != 0 && config::run_flag(network) && handed_over[network - 1] &&
           !stopped_in_this_run(network);
}

const EngineTurn RESIDENT_TURN = {hand_over_command_file, resident_engine_answers, wait_for_resident_engine,
                                  read_resident_answer};

}  // namespace

namespace engine_turns {

void write_finish_command_file(int32_t network) {
    const ModelFiles& files = model_files(network);
    int32_t status = 0;
    delete_file(files.temporary_command, status);
    publish_line_file(files.temporary_command, files.command, " FINISHANDEXIT");
}

void forget_finishing(int32_t network) { told_to_finish[network - 1] = false; }

void reset_resident_run() {
    for (int32_t& counter : RUN_COUNTERS) counter = 0;
    for (std::atomic<bool>& told : told_to_finish) told = false;
    for (bool& handed : handed_over) handed = false;
}

}  // namespace engine_turns

void ENGINE_RUN_RESIDENT() { run_networks(RESIDENT_TURN); }

int32_t run_counter(int32_t network) { return RUN_COUNTERS[network - 1]; }

void reset_hand_over_counts() {
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
        if (slot_of(i).load() != 0) continue;
        RUN_COUNTERS[i - 1] = 0;
        told_to_finish[i - 1] = false;
    }
}

void resident_arguments(TextView command_file, Record& arguments) {
    Record short_command_file;
    SHORT_PATH(command_file, short_command_file);
    arguments.assign_joined({"\"@", short_command_file.trimmed(), "\"", " -b"});
}

}  // namespace nx
