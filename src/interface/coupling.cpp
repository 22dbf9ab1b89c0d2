// One coupling's state, reset in one place. Portable code.
#include "interface/coupling.h"

#include <atomic>

#include "config/configuration.h"
#include "cycle/branch_keywords.h"
#include "cycle/model_operations.h"
#include "engine/engine_run.h"
#include "interface/worker.h"
#include "model/plot_requests.h"
#include "model/scanner.h"
#include "readers/profile_reader.h"
#include "readers/solution_reader.h"
#include "util/host_status.h"
#include "util/messages.h"

namespace nx {

namespace {

// Written with slot 0 held (NXINI, NXEND), read by NXCALC once it holds it.
std::atomic<bool> ended{false};

}  // namespace

void reset_coupling() {
    reset_hand_over_counts();
    clear_model_lines();
    reset_branch_keywords();
    config::set_memory_resident(0);
    ended.store(true);
}

void clear_coupling_answers() {
    clear_network_lists();
    reset_solution_tables();
    reset_profile_table();
    reset_plot_cases();
}

void open_coupling() { ended.store(false); }

bool coupling_ended() { return ended.load(); }

void post_coupled_calculation(int32_t& status) {
    if (!take_calculation_slot()) {
        status = STATUS_BUSY;
        return;
    }
    if (coupling_ended()) {
        release_calculation_slot();
        SHOW_MESSAGE(MessageId::CALCULATION_AFTER_END);
        status = STATUS_NOT_DONE;
        return;
    }
    status = run_held_calculation();
}

}  // namespace nx
