// One calculation cycle, step by step. Portable code.
#include "cycle/calculation_cycle.h"

#include <atomic>

#include "config/configuration.h"
#include "config/model_files.h"
#include "cycle/branch_keywords.h"
#include "cycle/file_checks.h"
#include "cycle/model_operations.h"
#include "engine/engine_run.h"
#include "model/plot_requests.h"
#include "model/scanner.h"
#include "util/host_status.h"
#include "util/messages.h"

namespace nx {

namespace {

// Written by the worker before it clears slot 0, read by the host after.
std::atomic<int32_t> cycle_status{STATUS_NOT_DONE};
std::atomic<uint32_t> cycles_started{0};
// What the result tables hold: the last calculation done, and the last one
// whose engine answer was read into them, with what was read of it.
std::atomic<uint32_t> last_done{0};
std::atomic<uint32_t> tables_from{0};
std::atomic<AnswerRead> tables_read{AnswerRead::none};

void run_engine(bool resident) {
    if (resident)
        ENGINE_RUN_RESIDENT();
    else
        ENGINE_RUN_BATCH();
}

const CycleSteps NATIVE_STEPS = {
    number_plot_cases, queue_model_line,     rewrite_model_files, queue_branch_line,  write_branch_files,
    run_engine,        reinstate_model_file, backup_model_file,   clear_branch_files, clear_model_lines,
};
CycleSteps steps_in_force = NATIVE_STEPS;

// A step that throws ends only itself: nothing may keep the later steps from
// putting the model text file back.
template <typename Step>
void run_step(Step step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

// What the cycle leaves in the result tables, before its status is given.
void note_results(bool done, AnswerRead read) {
    const uint32_t calculation = cycles_started.load();
    if (read != AnswerRead::none) {
        tables_read.store(read);
        tables_from.store(calculation);
    }
    if (done) last_done.store(calculation);
}

}  // namespace

const CycleSteps& native_cycle_steps() { return NATIVE_STEPS; }
void set_cycle_steps(const CycleSteps& steps) { steps_in_force = steps; }
void reset_cycle_steps() { steps_in_force = NATIVE_STEPS; }

namespace {

// A file of the model that is no regular file would block the engine, or the
// cycle on it: the calculation is not done, nothing is written or deleted, and
// the queued lines are dropped so that none reaches a later calculation.
bool refused_for_blocking_file() {
    if (!config::has_model_path(COUPLED_NETWORK)) return false;
    bool plain = true;
    run_step([&] { plain = engine_files_are_plain(COUPLED_NETWORK); });
    if (plain) return false;
    clear_model_lines();
    drop_branch_lines();
    return true;
}

}  // namespace

void run_calculation_cycle() {
    const CycleSteps& steps = steps_in_force;
    cycle_status.store(STATUS_NOT_DONE);
    cycles_started.fetch_add(1);
    hold_model_folder();
    if (refused_for_blocking_file()) return;
    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): the analyzer loses a reference captured by reference.
    run_step([&] { steps.number_plot_cases(); });
    config::set_run_flag(COUPLED_NETWORK, true);
    bool resident = config::memory_resident() > 0;

    Record units_line("units out all=ENG");
    run_step([&] { steps.queue_model_line(units_line); });
    // Lines that did not reach the model text file (a rewrite that threw among
    // them) leave the calculation undone.
    bool model_lines_whole = false;
    bool model_text_file_missing = false;
    run_step([&] {
        steps.rewrite_model_files();
        model_lines_whole = !model_lines_refused(COUPLED_NETWORK);
        model_text_file_missing = model_lines_refused_as_missing(COUPLED_NETWORK);
    });

    Record plot_line("plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)");
    run_step([&] {
        for (int32_t k = 1; k <= branch_list().count; ++k) steps.queue_branch_line(k, plot_line);
    });
    // A keyword file not written whole leaves the calculation undone as well.
    bool branch_lines_whole = false;
    run_step([&] {
        steps.write_branch_files();
        branch_lines_whole = !branch_lines_refused();
    });
    const bool lines_refused = !model_lines_whole || !branch_lines_whole;

    // Inputs known to be incomplete never reach the engine, so that its
    // answer to them cannot replace the last done calculation's values. Only a
    // missing model text file still lets a batch engine run, on its model.
    const bool inputs_whole = branch_lines_whole && (model_lines_whole || (!resident && model_text_file_missing));
    bool answered = false;
    AnswerRead read = AnswerRead::none;
    if (config::has_model_path(COUPLED_NETWORK) && inputs_whole && !engine_run_cancelled()) {
        run_step([&] {
            steps.run_engine(resident);
            answered = solution_was_read(COUPLED_NETWORK);
            read = answer_read(COUPLED_NETWORK);
        });
    }

    run_step([&] { steps.reinstate_model_file(COUPLED_NETWORK); });
    run_step([&] { steps.backup_model_file(COUPLED_NETWORK); });
    run_step([&] { steps.clear_branch_files(COUPLED_NETWORK); });
    run_step([&] { steps.clear_model_lines(); });
    // A cancel that came at any point of the cycle leaves it undone.
    bool cancelled = engine_run_cancelled();
    const bool done = answered && !lines_refused && !cancelled;
    note_results(done, read);
    cycle_status.store(done ? STATUS_DONE : STATUS_NOT_DONE);
}

int32_t last_cycle_status() { return cycle_status.load(); }

void tell_values_held() {
    const uint32_t calculation = calculation_number();
    const uint32_t from = tables_from.load();
    const uint32_t done = last_done.load();
    const int64_t number = calculation;
    if (from <= done) {
        if (done == 0)
            SHOW_MESSAGE(MessageId::VALUES_NONE_DONE, {number});
        else
            SHOW_MESSAGE(MessageId::VALUES_FROM_LAST_DONE, {number, int64_t{done}});
    } else if (tables_read.load() == AnswerRead::missing) {
        SHOW_MESSAGE(MessageId::VALUES_WITHOUT_SOLUTION, {number, int64_t{from}});
    } else {
        SHOW_MESSAGE(MessageId::VALUES_FROM_ANSWER_NOT_DONE, {number, int64_t{from}});
    }
}

uint32_t calculation_number() { return cycles_started.load(); }

}  // namespace nx
