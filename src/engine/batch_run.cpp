// The batch run: a fresh engine per calculation, started on the network's
// model text file, waited for until it ends and its answer read. Portable code.
#include "engine/engine_run.h"
#include "engine/engine_turns.h"
#include "engine/launcher.h"
#include "record/recorder.h"
#include "util/messages.h"

namespace nx {

using namespace engine_turns;

namespace {

void launch_batch_engine(int32_t network) {
    delete_solution_file(network);
    Record arguments;
    batch_arguments(model_files(network).engine_text_file, arguments);
    wait_until_launcher_free();
    record::engine_given(network, TextView());
    int32_t slot = LAUNCH_APPLICATION(ENGINE_TOOL_KEY, arguments);
    slot_of(network).store(slot > 0 ? slot : 0);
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
    const int32_t slot = slot_of(network).exchange(0);
    SHOW_MESSAGE(MessageId::READING_SOLUTION);
    const Record& name = model_files(network).batch_solution;
    int32_t error = read_answer_files(network, name);
    bool engine_missing = launch_failed();
    if (!engine_missing) tell_how_engine_ended(network, slot, error == 0);
    if (error != 0 && !engine_missing) {
        warn_unread_solution(name);
        TIME_STAMP(9);
    }
    set_solution_read(network, took_part && error == 0 && !engine_missing);
}

// A network that holds a slot from an earlier run is waited for and read as well.
bool batch_engine_serves(int32_t network) { return slot_of(network).load() != 0; }

const EngineTurn BATCH_TURN = {launch_batch_engine, batch_engine_serves, wait_for_batch_engine, read_batch_answer};

}  // namespace

void ENGINE_RUN_BATCH() { run_networks(BATCH_TURN); }

void batch_arguments(TextView model_text_file, Record& arguments) {
    arguments.assign_joined({"\"", model_text_file.trimmed(), "\"", RESTART_OPTION, " -v0 ", " -b ", " -d567 "});
}

}  // namespace nx
