// Running, waiting for and stopping the network engine: a batch run per
// calculation, or a memory-resident engine handed command files. Portable code.
#include "engine/engine_run.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>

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
// Command files handed to each network's memory-resident engine since it was launched.
int32_t RUN_COUNTERS[NETWORK_COUNT] = {};
// The last command file published for the network ends with FINISHANDEXIT: the
// engine serving it is on its way out. The stop on the host's thread clears it.
std::atomic<bool> told_to_finish[NETWORK_COUNT] = {};

std::atomic<int32_t>& slot_of(int32_t network) { return ENGINE_SLOTS[network - 1]; }
const Record& model_path(int32_t network) { return model_files(network).path; }

constexpr int32_t ENGINE_POLL_MS = 1000;
// How often a stop at the time limit looks whether the engine has gone: the
// limit holds to within a second, which a whole poll of its own would use up.
constexpr int32_t STOP_AT_LIMIT_POLL_MS = 100;
constexpr int32_t COMMAND_FILE_POLL_MS = 10;
// With fast waits, how often a file the engine writes or takes is looked for:
// nothing signals its coming or going.
constexpr int32_t FAST_FILE_POLL_MS = 3;
constexpr int32_t REPORT_INTERVAL_SECONDS = 10;
constexpr int32_t FIRST_ENGINE_SLOT = 19;  // network i is served from launch slot 19 + i
constexpr int32_t MIN_PATH_LENGTH = 4;
constexpr int32_t PATH_CAPACITY = 1024;

bool solution_read[NETWORK_COUNT] = {};

// The time limit of the network whose turn it is in the run under way: when
// its engine must have answered, in steady milliseconds; 0 for no limit.
int64_t answer_deadline = 0;
// Why the network's engine was stopped in the last run, if it was.
enum class Stopped : uint8_t { no, at_time_limit, by_cancel };
Stopped stopped_late[NETWORK_COUNT] = {};
// Raised from another thread to end the run under way (cancel_engine_run).
std::atomic<bool> run_cancelled{false};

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

// The files matching one pattern of every network's model folder.
void delete_matching_files(FilePattern ModelFiles::*pattern) {
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
        const FilePattern& files = model_files(i).*pattern;
        if (files.is_blank()) continue;
        char files_path[PATH_CAPACITY];
        if (to_c_string(files, files_path, sizeof files_path)) platform::delete_matching(files_path);
    }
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
    int32_t error = 0;
    READPNS(solution, network, error, launch_failed);
    READ_PROFILES(network, record::engine_answered);
    return error;
}

// The network's turn begins: its engine has the configured time to answer.
void start_time_limit() {
    int64_t limit = config::time_limit_milliseconds();
    answer_deadline = limit > 0 ? platform::steady_milliseconds() + limit : 0;
}

// A pause of a wait, cut short where the time limit runs out first.
int32_t until_time_limit(int32_t milliseconds) {
    if (answer_deadline == 0) return milliseconds;
    int64_t left = answer_deadline - platform::steady_milliseconds();
    return left < milliseconds ? static_cast<int32_t>(left > 0 ? left : 0) : milliseconds;
}

// "1", "2.5" or "0.25": the limit in seconds without trailing zeros, with a
// point whatever the host's locale.
TextView limit_in_seconds(char (&text)[32]) {
    int64_t milliseconds = config::time_limit_milliseconds();
    std::to_chars_result whole = std::to_chars(text, text + 24, milliseconds / 1000);
    if (whole.ec != std::errc()) return TextView();
    int32_t n = static_cast<int32_t>(whole.ptr - text);
    int64_t fraction = milliseconds % 1000;
    if (fraction != 0) text[n++] = '.';
    for (int64_t digit = 100; fraction != 0; digit /= 10) {
        text[n++] = static_cast<char>('0' + fraction / digit);
        fraction %= digit;
    }
    return TextView(text, n);
}

bool stopped_in_this_run(int32_t network) { return stopped_late[network - 1] != Stopped::no; }

void stop_engines(int32_t confirm_poll_ms);

// An engine that has not answered within the time limit, or whose run is
// cancelled, is stopped as NXEND stops one, through the stop file first; its
// answer is then not read. True once the network's engine has been stopped so
// in this run.
bool stop_at_time_limit(int32_t network) {
    if (stopped_in_this_run(network)) return true;
    if (run_cancelled.load()) {
        stopped_late[network - 1] = Stopped::by_cancel;
        if (!model_files(network).folder.is_blank()) write_stop_file(network);
        stop_engines(STOP_AT_LIMIT_POLL_MS);
        return true;
    }
    if (answer_deadline == 0 || platform::steady_milliseconds() < answer_deadline) return false;
    stopped_late[network - 1] = Stopped::at_time_limit;
    char seconds[32];
    SHOW_MESSAGE(MessageId::ENGINE_TIME_LIMIT, {limit_in_seconds(seconds), model_path(network).trimmed()});
    if (!model_files(network).folder.is_blank()) write_stop_file(network);
    stop_engines(STOP_AT_LIMIT_POLL_MS);
    return true;
}

void launch_batch_engine(int32_t network) {
    delete_solution_file(network);
    Record arguments;
    batch_arguments(model_files(network).engine_text_file, arguments);
    wait_until_launcher_free();
    record::engine_given(network, TextView());
    int32_t slot = LAUNCH_APPLICATION(ENGINE_TOOL_KEY, arguments);
    slot_of(network).store(slot > 0 ? slot : 0);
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

// Waits until the network's engine slot stops running; stops every engine
// when a launch has failed meanwhile or the time limit has run out.
void wait_for_batch_engine(int32_t network) {
    announce_wait(network);
    while (slot_running(slot_of(network).load())) {
        stop_after_failed_launch(network);
        stop_at_time_limit(network);
        pause_for_engine(slot_of(network).load(), until_time_limit(ENGINE_POLL_MS));
        REFRESH_RUNNING();
        ELAPSED_TIME_WRITE(REPORT_INTERVAL_SECONDS);
    }
}

// The batch engine has ended: its slot is free again, its answer is read.
void read_batch_answer(int32_t network, bool took_part) {
    TIME_STAMP(11);
    slot_of(network).store(0);
    SHOW_MESSAGE(MessageId::READING_SOLUTION);
    const Record& name = model_files(network).batch_solution;
    int32_t error = read_answer_files(network, name);
    bool engine_missing = launch_failed();
    if (error != 0 && !engine_missing) {
        warn_unread_solution(name);
        TIME_STAMP(9);
    }
    solution_read[network - 1] = took_part && error == 0 && !engine_missing;
}

// Nothing known of a last run: no solutions read, no engine stopped late.
void forget_solutions() {
    for (bool& read : solution_read) read = false;
    for (Stopped& late : stopped_late) late = Stopped::no;
}

// What a run does for one network, in the order of run_networks.
struct EngineTurn {
    void (*start)(int32_t network);  // for a network that takes part
    bool (*to_wait_for)(int32_t network);
    void (*wait)(int32_t network);
    void (*read)(int32_t network, bool took_part);  // unless a launch failed or the time limit ran out
};

// The skeleton of the batch and the resident run: the plot files cleaned up,
// then each network in turn started, waited for and read.
void run_networks(const EngineTurn& turn) {
    forget_solutions();
    ENGINE_RUN_DELETE_PLOT_FILES();
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
        // A cancelled run starts, waits for and reads nothing more.
        if (run_cancelled.load()) break;
        bool took_part = network_takes_part(i);
        start_time_limit();
        if (took_part) turn.start(i);
        if (!turn.to_wait_for(i)) continue;
        turn.wait(i);
        if (launch_failed() || stopped_in_this_run(i)) continue;
        turn.read(i, took_part);
    }
}

// A network that holds a slot from an earlier run is waited for and read as well.
bool batch_engine_serves(int32_t network) { return slot_of(network).load() != 0; }

const EngineTurn BATCH_TURN = {launch_batch_engine, batch_engine_serves, wait_for_batch_engine, read_batch_answer};

// ---- The memory-resident engine: one process per network, handed a command file per calculation ----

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
    let_finishing_engine_go(network);
    if (stopped_in_this_run(network)) return;
    ++RUN_COUNTERS[network - 1];
    wait_until_command_file_taken(network, command);
    if (stopped_in_this_run(network)) return;
    delete_solution_file(network);
    // Published again every second until it is in place or the time limit has run out.
    while (!launch_failed() && !publish_command_file(network, command)) {
        if (stop_at_time_limit(network)) return;
        platform::sleep_milliseconds(until_time_limit(ENGINE_POLL_MS));
    }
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
    if (error != 0) {
        warn_unread_solution(name);
        SHOW_MESSAGE(MessageId::RESIDENT_ENGINE_MAY_NOT_RUN);
        TIME_STAMP(9);
    }
    solution_read[network - 1] = took_part && error == 0 && !launch_failed();
}

bool resident_engine_answers(int32_t network) {
    return slot_of(network).load() != 0 && config::run_flag(network) && !stopped_in_this_run(network);
}

const EngineTurn RESIDENT_TURN = {hand_over_command_file, resident_engine_answers, wait_for_resident_engine,
                                  read_resident_answer};

void write_finish_command_file(int32_t network) {
    const ModelFiles& files = model_files(network);
    int32_t status = 0;
    delete_file(files.temporary_command, status);
    publish_line_file(files.temporary_command, files.command, " FINISHANDEXIT");
}

}  // namespace

void ENGINE_RUN_BATCH() { run_networks(BATCH_TURN); }

void ENGINE_RUN_RESIDENT() { run_networks(RESIDENT_TURN); }

namespace {

// Every engine ended; whether each has gone is looked at every confirm_poll_ms.
void stop_engines(int32_t confirm_poll_ms) {
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
        terminate_slot_process(FIRST_ENGINE_SLOT + i);
        while (slot_of(i).load() != 0) {
            write_finish_command_file(i);
            REFRESH_RUNNING();
            if (!slot_running(slot_of(i).load())) {
                slot_of(i).store(0);
                told_to_finish[i - 1] = false;
                break;
            }
            pause_for_engine(slot_of(i).load(), confirm_poll_ms);
        }
    }
}

}  // namespace

void ENGINE_RUN_STOP() { stop_engines(ENGINE_POLL_MS); }

void ENGINE_RUN_DELETE_PLOT_FILES() {
    delete_matching_files(&ModelFiles::plot_files);
    delete_matching_files(&ModelFiles::profile_files);
}

bool solution_was_read(int32_t network) { return solution_read[network - 1]; }

bool stopped_at_time_limit(int32_t network) { return stopped_late[network - 1] == Stopped::at_time_limit; }

void cancel_engine_run() {
    run_cancelled.store(true);
    // Fast waits on the engine end at once.
    wake_launcher_waits();
}

void allow_engine_run() { run_cancelled.store(false); }

bool engine_run_cancelled() { return run_cancelled.load(); }

int32_t engine_slot(int32_t network) { return slot_of(network).load(); }

int32_t run_counter(int32_t network) { return RUN_COUNTERS[network - 1]; }

void reset_engine_run() {
    for (std::atomic<int32_t>& slot : ENGINE_SLOTS) slot.store(0);
    for (int32_t& counter : RUN_COUNTERS) counter = 0;
    for (std::atomic<bool>& told : told_to_finish) told = false;
    forget_solutions();
}

bool network_takes_part(int32_t network) {
    const Record& path = model_path(network);
    return config::run_flag(network) && config::has_model_path(network) && path.trimmed_length() >= MIN_PATH_LENGTH &&
           path.trimmed_length() <= LONGEST_MODEL_PATH;
}

void batch_arguments(TextView model_text_file, Record& arguments) {
    arguments.assign_joined({"\"", model_text_file.trimmed(), "\"", RESTART_OPTION, " -v0 ", " -b ", " -d567 "});
}

void resident_arguments(TextView command_file, Record& arguments) {
    Record short_command_file;
    SHORT_PATH(command_file, short_command_file);
    arguments.assign_joined({"\"@", short_command_file.trimmed(), "\"", " -b"});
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
