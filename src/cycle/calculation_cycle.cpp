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

namespace nx {

namespace {

// Written by the worker before it clears slot 0, read by the host after.
std::atomic<int32_t> cycle_status{STATUS_NOT_DONE};
std::atomic<uint32_t> cycles_started{0};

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
    bool lines_refused = true;
    run_step([&] {
        steps.rewrite_model_files();
        lines_refused = model_lines_refused(COUPLED_NETWORK);
    });

    Record plot_line("plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)");
    run_step([&] {
        for (int32_t k = 1; k <= branch_list().count; ++k) steps.queue_branch_line(k, plot_line);
    });
    // A keyword file not written whole leaves the calculation undone as well.
    run_step([&] {
        steps.write_branch_files();
        lines_refused = lines_refused || branch_lines_refused();
    });

    bool answered = false;
    if (config::has_model_path(COUPLED_NETWORK) && !engine_run_cancelled()) {
        run_step([&] {
            steps.run_engine(resident);
            answered = solution_was_read(COUPLED_NETWORK);
        });
    }

    run_step([&] { steps.reinstate_model_file(COUPLED_NETWORK); });
    run_step([&] { steps.backup_model_file(COUPLED_NETWORK); });
    run_step([&] { steps.clear_branch_files(COUPLED_NETWORK); });
    run_step([&] { steps.clear_model_lines(); });
    // A cancel that came at any point of the cycle leaves it undone.
    bool cancelled = engine_run_cancelled();
    cycle_status.store(answered && !lines_refused && !cancelled ? STATUS_DONE : STATUS_NOT_DONE);
}

int32_t last_cycle_status() { return cycle_status.load(); }

uint32_t calculation_number() { return cycles_started.load(); }

}  // namespace nx
