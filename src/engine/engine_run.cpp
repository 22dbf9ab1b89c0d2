// Running, waiting for and stopping the network engine. Portable code.
#include "engine/engine_run.h"

#include <atomic>
#include <cstdio>

#include "engine/launcher.h"
#include "model/model_operations.h"
#include "platform/platform.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"
#include "util/file_names.h"
#include "util/file_units.h"
#include "util/messages.h"

namespace nx {

namespace {

// The launch slot serving each network; the stop on the host's thread and the
// waits on the worker both change it.
std::atomic<int32_t> ENGINE_SLOTS[NETWORK_COUNT] = {};
// Command files handed to each network's memory-resident engine since it was launched.
int32_t RUN_COUNTERS[NETWORK_COUNT] = {};

std::atomic<int32_t>& slot_of(int32_t network) { return ENGINE_SLOTS[network - 1]; }
const Record& model_path(int32_t network) { return config::model_path(network); }

constexpr int32_t ENGINE_POLL_MS = 1000;
constexpr int32_t LAUNCHER_BUSY_POLL_MS = 10;
constexpr int32_t REPORT_INTERVAL_SECONDS = 10;
constexpr int32_t FIRST_ENGINE_SLOT = 19;  // network i is served from launch slot 19 + i
constexpr int32_t MIN_PATH_LENGTH = 4;
constexpr int32_t PATH_CAPACITY = 1024;

bool solution_read[NETWORK_COUNT] = {};

// The elapsed-time clock of the waits, in seconds from NOW_SECONDS.
int64_t clock_start = 0;
int64_t clock_last_report = 0;

// Renames without replacing an existing target.
void rename_keeping_target(TextView from, TextView to) {
    char from_path[PATH_CAPACITY];
    char to_path[PATH_CAPACITY];
    if (to_c_string(from, from_path, sizeof from_path) && to_c_string(to, to_path, sizeof to_path))
        platform::file_operations().rename(from_path, to_path, false);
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

void delete_plot_files(TextView pattern) {
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
        const Record& path = model_path(i);
        if (path.is_blank()) continue;
        TextView directory = directory_of(path);
        if (directory.length() == 0) continue;
        Record files;
        files.assign_joined({directory, pattern});
        char files_path[PATH_CAPACITY];
        if (to_c_string(files, files_path, sizeof files_path)) platform::delete_matching(files_path);
    }
}

void delete_solution_file(int32_t network) {
    Record name;
    solution_file_name(model_path(network), name);
    int32_t status = 0;
    delete_file(name, status);
}

void launch_batch_engine(int32_t network) {
    delete_solution_file(network);
    Record arguments;
    batch_arguments(model_path(network), arguments);
    while (launcher_busy()) platform::sleep_milliseconds(LAUNCHER_BUSY_POLL_MS);
    int32_t slot = LAUNCH_APPLICATION(ENGINE_TOOL_KEY, arguments);
    slot_of(network).store(slot > 0 ? slot : 0);
}

// Waits until the network's engine slot stops running; stops every engine
// when a launch has failed meanwhile. No time limit.
void wait_for_batch_engine(int32_t network) {
    ELAPSED_TIME("SET", 0);
    Record message;
    message.assign_joined({"Waiting for OXR Engine : ", model_path(network).trimmed(), " to converge..."});
    SHOW_MESSAGE(message, 11, 1, 0);
    SHOW_MESSAGE(" ", 11, 1, 0);
    ELAPSED_TIME("WRITE", 0);
    while (slot_running(slot_of(network).load())) {
        if (launch_failed() && !model_directory(network).is_blank()) {
            write_stop_file(network);
            ENGINE_RUN(ENGINE_MODE_STOP, 1);
        }
        platform::sleep_milliseconds(ENGINE_POLL_MS);
        REFRESH_RUNNING();
        ELAPSED_TIME("WRITE", REPORT_INTERVAL_SECONDS);
    }
}

void read_batch_answer(int32_t network, bool took_part) {
    SHOW_MESSAGE("Reading OXR solution data...", 11, 1, 0);
    Record name;
    batch_solution_file_name(model_path(network), name);
    int32_t error = 0;
    READPNS(name, network, error, launch_failed);
    READ_PROFILES(network);
    bool engine_missing = launch_failed();
    if (error != 0 && !engine_missing) {
        Record warning;
        warning.assign_joined({"WARNING : Error in reading PNS file ", name.trimmed()});
        SHOW_MESSAGE(warning, 9, 1, 0);
        SHOW_MESSAGE("Network was unable to run. It may have finished. Please check the TALVORN-Net Output "
                     "file from the NET editor for possible reasons for this.",
                     9, 1, 0);
        TIME_STAMP(9);
    }
    solution_read[network - 1] = took_part && error == 0 && !engine_missing;
}

void forget_solutions() {
    for (bool& read : solution_read) read = false;
}

void batch_run() {
    forget_solutions();
    ENGINE_RUN(ENGINE_MODE_DELETE_PLT, 1);
    ENGINE_RUN(ENGINE_MODE_DELETE_PLC, 1);
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
        bool took_part = network_takes_part(i);
        if (took_part) launch_batch_engine(i);
        // A network that holds a slot from an earlier run is waited for and read as well.
        if (slot_of(i).load() == 0) continue;
        wait_for_batch_engine(i);
        if (launch_failed()) continue;
        TIME_STAMP(11);
        slot_of(i).store(0);
        read_batch_answer(i, took_part);
    }
}

// The memory-resident engine is not driven yet: its run clears what a run
// would replace and starts nothing.
void resident_run() {
    forget_solutions();
    ENGINE_RUN(ENGINE_MODE_DELETE_PLT, 1);
    ENGINE_RUN(ENGINE_MODE_DELETE_PLC, 1);
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i)
        if (network_takes_part(i)) delete_solution_file(i);
}

void write_finish_command_file(int32_t network) {
    Record temporary, command;
    temporary_command_file_name(model_path(network), temporary);
    command_file_name(model_path(network), command);
    int32_t status = 0;
    delete_file(temporary, status);
    publish_line_file(temporary, command, " FINISHANDEXIT");
}

void stop_engines() {
    for (int32_t i = 1; i <= NETWORK_COUNT; ++i) {
        terminate_slot_process(FIRST_ENGINE_SLOT + i);
        while (slot_of(i).load() != 0) {
            write_finish_command_file(i);
            REFRESH_RUNNING();
            if (!slot_running(slot_of(i).load())) {
                slot_of(i).store(0);
                break;
            }
            platform::sleep_milliseconds(ENGINE_POLL_MS);
        }
    }
}

}  // namespace

void ENGINE_RUN(const int32_t& mode, const int32_t& flag) {
    (void)flag;  // 1 from every caller
    switch (mode) {
        case ENGINE_MODE_BATCH: batch_run(); break;
        case ENGINE_MODE_RESIDENT: resident_run(); break;
        case ENGINE_MODE_STOP: stop_engines(); break;
        case ENGINE_MODE_DELETE_PLT: delete_plot_files("*.PLT"); break;
        case ENGINE_MODE_DELETE_PLC: delete_plot_files("*.PLC"); break;
        default: break;
    }
}

bool solution_was_read(int32_t network) { return solution_read[network - 1]; }

int32_t engine_slot(int32_t network) { return slot_of(network).load(); }

void reset_engine_run() {
    for (std::atomic<int32_t>& slot : ENGINE_SLOTS) slot.store(0);
    for (int32_t& counter : RUN_COUNTERS) counter = 0;
    forget_solutions();
}

bool network_takes_part(int32_t network) {
    const Record& path = model_path(network);
    return config::run_flag(network) && !path.view().first(10).is_blank() &&
           path.trimmed_length() >= MIN_PATH_LENGTH;
}

void solution_file_name(TextView model_path, Record& name) { replace_last_three(model_path, "PNS", name, 1); }

void batch_solution_file_name(TextView model_path, Record& name) {
    int32_t length = model_path.trimmed_length();
    int32_t file_part = directory_of(model_path).length() + 1;
    int32_t dot = model_path.last_of('.', file_part, length);
    if (dot == 0) {
        solution_file_name(model_path, name);
        return;
    }
    name.assign_joined({model_path.first(dot), "PNS"});
}

void batch_arguments(TextView model_path, Record& arguments) {
    Record model_text_file;
    replace_last_three(model_path, "TNT", model_text_file, 0);
    arguments.assign_joined(
        {"\"", model_text_file.trimmed(), "\"", RESTART_OPTION, " -v0 ", " -b ", " -d567 "});
}

void command_file_name(TextView model_path, Record& name) { replace_last_three(model_path, "CMD", name, 1); }

void temporary_command_file_name(TextView model_path, Record& name) {
    replace_last_three(model_path, "$$$", name, 1);
}

void write_stop_file(int32_t network) {
    TextView directory = model_directory(network).trimmed();
    Record temporary, stop;
    temporary.assign_joined({directory, "SUICIDE.tmp"});
    stop.assign_joined({directory, "SUICIDE.now"});
    publish_line_file(temporary, stop, " Stops the net engine immediately");
}

void ELAPSED_TIME(TextView action, int32_t interval) {
    if (action.starts_with("SET")) {
        clock_start = clock_last_report = NOW_SECONDS();
    } else if (action.starts_with("WRITE")) {
        int64_t now = NOW_SECONDS();
        if (now < clock_last_report + interval) return;
        clock_last_report = now;
        Record line;
        elapsed_time_line(now - clock_start, line);
        SHOW_MESSAGE(line, -11, 12, 0);
    }
}

void elapsed_time_line(int64_t seconds, Record& line) {
    char field[32];
    int n = std::snprintf(field, sizeof field, "%5lld", static_cast<long long>(seconds));
    TextView count = (n > 0 && n <= 5) ? TextView(field, n) : TextView("*****");
    line.assign_joined({"Time elapsed = ", count, " seconds."});
}

int64_t NOW_SECONDS() { return platform::utc_seconds(); }

int32_t MOVE_FILE(TextView source, TextView target) {
    char from_path[PATH_CAPACITY];
    char to_path[PATH_CAPACITY];
    if (!to_c_string(source, from_path, sizeof from_path) || !to_c_string(target, to_path, sizeof to_path))
        return 1;
    return platform::file_operations().rename(from_path, to_path, true) ? 0 : 1;
}

}  // namespace nx
